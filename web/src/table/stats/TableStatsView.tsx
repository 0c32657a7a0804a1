// One table's size and health from the backend: four cards, the storage breakdown and a ring of
// live against dead tuples. Serves as the structure inspector's Statistics section (embedded, no
// toolbar) and as the view of "stats" tabs. Invariant: only the latest request's answer is shown.
import { ViewError, ViewLoading } from '../../components/ViewStatus';
import { api } from '../../lib/api';
import type { TableStats } from '../../lib/records';
import { useCommandAnswer } from '../../lib/useCommandAnswer';
import { formatRelativeTime, formatStatBytes, storageParts, tupleHealth } from './statFormat';
import './TableStatsView.css';

export interface TableStatsViewProps {
  connectionId: string;
  database: string;
  schema: string;
  table: string;
  embedded?: boolean;
}

const circumference = 301.6;
const arcPerPercent = circumference / 100;

function StatCard({ label, value, title, time }: { label: string; value: string; title?: string; time?: boolean }) {
  return (
    <div className="ts-card">
      <div className="ts-card-label">{label}</div>
      <div className={time ? 'ts-card-value ts-card-value-time' : 'ts-card-value'} title={title}>
        {value}
      </div>
    </div>
  );
}

function StorageBar({ label, value, max, color }: { label: string; value: number; max: number; color: string }) {
  const width = max > 0 ? Math.max((value / max) * 100, 0.5) : 0;
  return (
    <div className="ts-bar" aria-label={label}>
      <span className="ts-bar-label">{label}</span>
      <span className="ts-bar-track">
        <span className="ts-bar-fill" style={{ width: `${width}%`, background: color }} />
      </span>
      <span className="ts-bar-value">{formatStatBytes(value)}</span>
    </div>
  );
}

const ringRadius = 48;
const ringWidth = 14;

/** One share of the ring, in percent, starting `offset` percent along it. */
function RingArc({ className, color, share, offset = 0 }: { className: string; color: string; share: number; offset?: number }) {
  return (
    <circle
      className={className}
      cx={60}
      cy={60}
      r={ringRadius}
      fill="none"
      stroke={color}
      strokeWidth={ringWidth}
      strokeLinecap="round"
      strokeDasharray={`${share * arcPerPercent} ${circumference}`}
      strokeDashoffset={offset === 0 ? undefined : -offset * arcPerPercent}
    />
  );
}

function TupleRing({ stats }: { stats: TableStats }) {
  const { live, dead, tuples, liveShare, deadShare } = tupleHealth(stats);
  const number = (count: number) => count.toLocaleString();
  return (
    <div className="ts-ring">
      <svg width={120} height={120} viewBox="0 0 120 120" role="img" aria-label="Tuple health">
        <circle cx={60} cy={60} r={ringRadius} fill="none" stroke="var(--bg-elevated)" strokeWidth={ringWidth} />
        {tuples > 0 && (
          <g transform="rotate(-90 60 60)">
            <RingArc className="ts-ring-live" color="var(--success)" share={liveShare} />
            {deadShare > 0.5 && <RingArc className="ts-ring-dead" color="var(--error)" share={deadShare} offset={liveShare} />}
          </g>
        )}
        <text className="ts-ring-count" x={60} y={60} textAnchor="middle">
          {number(tuples)}
        </text>
        <text className="ts-ring-caption" x={60} y={76} textAnchor="middle">
          TUPLES
        </text>
      </svg>
      <div className="ts-legend">
        <span>
          <i className="ts-dot" style={{ background: 'var(--success)' }} />
          {`Live: ${number(live)}`}
        </span>
        <span>
          <i className="ts-dot" style={{ background: 'var(--error)' }} />
          {`Dead: ${number(dead)}`}
        </span>
      </div>
    </div>
  );
}

function LoadedStats({ stats }: { stats: TableStats }) {
  const parts = storageParts(stats);
  const when = (text: string | null) => formatRelativeTime(text) ?? '—';
  return (
    <div className="ts-body">
      <div className="ts-cards">
        <StatCard label="Row Count" value={stats.row_count.toLocaleString()} />
        <StatCard label="Total Size" value={stats.total_size} />
        <StatCard label="Last Vacuum" value={when(stats.last_vacuum)} title={stats.last_vacuum ?? undefined} time />
        <StatCard label="Last Analyze" value={when(stats.last_analyze)} title={stats.last_analyze ?? undefined} time />
      </div>
      <div className="ts-charts">
        <section className="ts-panel" aria-label="Storage Breakdown">
          <h3>Storage Breakdown</h3>
          <StorageBar label="Data" value={parts.data} max={parts.total} color="var(--accent)" />
          <StorageBar label="Indexes" value={parts.indexes} max={parts.total} color="var(--purple)" />
          {parts.overhead > 0 && <StorageBar label="Overhead" value={parts.overhead} max={parts.total} color="var(--text-muted)" />}
          <div className="ts-total">
            {'Total: '}
            <b>{stats.total_size}</b>
          </div>
        </section>
        <section className="ts-panel" aria-label="Tuple Health">
          <h3>Tuple Health</h3>
          <TupleRing stats={stats} />
        </section>
      </div>
    </div>
  );
}

export function TableStatsView({ connectionId, database, schema, table, embedded = false }: TableStatsViewProps) {
  const {
    value: stats,
    loading,
    error,
  } = useCommandAnswer(() => api.getTableStats(connectionId, database, schema, table), [connectionId, database, schema, table]);
  if (loading) return <ViewLoading text="Loading statistics..." />;
  if (error !== null || stats === null) return <ViewError text={error ?? ''} />;
  return (
    <div className="table-stats">
      {!embedded && (
        <div className="ts-toolbar">
          <span className="ts-name">{`${schema}.${table}`}</span>
        </div>
      )}
      <LoadedStats stats={stats} />
    </div>
  );
}
