// The Overview sub-tab: the server's counters sampled every two seconds, six headline numbers and
// four live charts over the last two minutes. Invariant: the history lives only while the panel is
// mounted, and a failed sample leaves it as it was.
import { useMemo, useRef } from 'react';
import { Activity, ArrowUpDown, Database, HardDrive } from 'lucide-react';
import { api } from '../lib/api';
import { useCommandAnswer } from '../lib/useCommandAnswer';
import { formatCompact } from './activityText';
import { LiveLineChart } from './LiveLineChart';
import { PanelError, PanelLoading } from './PanelFrame';
import { activityIntervalMs } from './SessionsPanel';
import { appendSample, type ChartSeries, type StatsHistory, type StatsRates } from './statsHistory';
import { usePanelPolling } from './usePanelPolling';

const green = 'rgb(61, 214, 140)';
const grey = 'rgb(140, 140, 160)';
const amber = 'rgb(245, 183, 49)';
const red = 'rgb(240, 100, 100)';
const blue = 'rgb(82, 132, 224)';

const emptyHistory: StatsHistory = { samples: [], rates: [] };

const fromRates = (rates: StatsRates[], label: string, color: string, field: keyof StatsRates): ChartSeries => ({
  label,
  color,
  data: rates.map((rate) => rate[field]),
});

export function DatabaseOverviewPanel({ connectionId, paused }: { connectionId: string; paused: boolean }) {
  // The polled reads come one at a time, so each answer extends the history the previous one left.
  const shown = useRef(emptyHistory);
  const answer = useCommandAnswer(async () => appendSample(shown.current, await api.getDatabaseStats({ connection_id: connectionId })), [connectionId], {
    onDemand: true,
  });
  const { loading, error } = answer;
  shown.current = answer.value ?? emptyHistory;
  usePanelPolling(answer.refresh, activityIntervalMs, !paused);

  const { samples, rates } = shown.current;
  const charts = useMemo(
    () => ({
      connections: [
        { label: 'Active', color: green, data: samples.map((sample) => sample.active_connections) },
        { label: 'Idle', color: grey, data: samples.map((sample) => sample.idle_connections) },
        { label: 'Idle in Tx', color: amber, data: samples.map((sample) => sample.idle_in_transaction) },
      ],
      transactions: [fromRates(rates, 'Commits', green, 'tps_commit'), fromRates(rates, 'Rollbacks', red, 'tps_rollback')],
      tuples: [
        fromRates(rates, 'Fetched', blue, 'tup_fetch'),
        fromRates(rates, 'Inserted', green, 'tup_ins'),
        fromRates(rates, 'Updated', amber, 'tup_upd'),
        fromRates(rates, 'Deleted', red, 'tup_del'),
      ],
      blocks: [fromRates(rates, 'Buffer Hits', green, 'blks_hit'), fromRates(rates, 'Disk Reads', red, 'blks_read')],
    }),
    [samples, rates],
  );

  if (loading) return <PanelLoading text="Loading statistics..." />;

  const latest = samples[samples.length - 1];
  const rate = rates[rates.length - 1];
  const tiles: [string, string, string][] = latest
    ? [
        ['Total', String(latest.total_connections), ''],
        ['Active', String(latest.active_connections), 'overview-stat-success'],
        ['Idle', String(latest.idle_connections), ''],
        ['Idle in Tx', String(latest.idle_in_transaction), 'overview-stat-warning'],
        ['TPS', rate ? formatCompact(rate.tps_commit + rate.tps_rollback) : '—', ''],
        ['Tuples/s', rate ? formatCompact(rate.tup_fetch + rate.tup_ins + rate.tup_upd + rate.tup_del) : '—', ''],
      ]
    : [];

  return (
    <div className="dashboard-sub-content">
      <PanelError error={error} />
      {latest && (
        <div className="overview-stats-bar">
          {tiles.map(([label, value, tone]) => (
            <div key={label} className="overview-stat">
              <span className={`overview-stat-value ${tone}`}>{value}</span>
              <span className="overview-stat-label">{label}</span>
            </div>
          ))}
        </div>
      )}
      <div className="chart-grid">
        <LiveLineChart title="Connections" icon={<Activity size={14} aria-hidden="true" />} datasets={charts.connections} />
        <LiveLineChart title="Transactions / sec" icon={<ArrowUpDown size={14} aria-hidden="true" />} datasets={charts.transactions} unit="/s" />
        <LiveLineChart title="Tuples / sec" icon={<Database size={14} aria-hidden="true" />} datasets={charts.tuples} unit="/s" />
        <LiveLineChart title="Block I/O / sec" icon={<HardDrive size={14} aria-hidden="true" />} datasets={charts.blocks} unit="/s" />
      </div>
    </div>
  );
}
