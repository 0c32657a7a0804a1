// The opened row of the query statistics table: the whole statement and its measures.
import type { QueryStatsEntry } from '../lib/records';
import { cacheHitClass, formatExecTime } from './queryStatsList';

const count = (value: number) => value.toLocaleString();

export function CacheBar({ ratio, digits, large = false }: { ratio: number; digits: number; large?: boolean }) {
  return (
    <div className={`qs-cache-bar ${cacheHitClass(ratio)}${large ? ' qs-cache-bar-large' : ''}`}>
      <div className="qs-cache-fill" style={{ width: `${Math.min(ratio, 100)}%` }} />
      <span className="qs-cache-label">{ratio.toFixed(digits)}%</span>
    </div>
  );
}

function Section({ title, pairs }: { title: string; pairs: [string, string][] }) {
  return (
    <div className="qs-detail-section">
      <h4>{title}</h4>
      {pairs.map(([label, value]) => (
        <div key={label} className="qs-detail-pair">
          <span>{label}</span>
          <span className="qs-num">{value}</span>
        </div>
      ))}
    </div>
  );
}

const planTime = (ms: number | null) => (ms === null ? 'N/A' : formatExecTime(ms));

export function QueryStatsDetail({ entry }: { entry: QueryStatsEntry }) {
  const hasCache = entry.shared_blks_hit + entry.shared_blks_read > 0 || entry.cache_hit_ratio > 0;
  return (
    <div className="qs-detail">
      <pre className="qs-detail-query">{entry.query}</pre>
      <div className="qs-detail-grid">
        <Section
          title="Execution"
          pairs={[
            ['Total calls', count(entry.calls)],
            ['Total exec time', formatExecTime(entry.total_exec_time_ms)],
            ['Mean exec time', formatExecTime(entry.mean_exec_time_ms)],
            ['Min exec time', formatExecTime(entry.min_exec_time_ms)],
            ['Max exec time', formatExecTime(entry.max_exec_time_ms)],
          ]}
        />
        <Section
          title="Planning"
          pairs={[
            ['Total plan time', planTime(entry.total_plan_time_ms)],
            ['Mean plan time', planTime(entry.mean_plan_time_ms)],
          ]}
        />
        <Section
          title="Rows"
          pairs={[
            ['Total rows', count(entry.rows)],
            ['Rows per call', (entry.calls === 0 ? 0 : entry.rows / entry.calls).toFixed(1)],
          ]}
        />
        {hasCache && (
          <div className="qs-detail-section">
            <h4>Cache</h4>
            <div className="qs-detail-pair">
              <span>Shared blocks hit</span>
              <span className="qs-num">{count(entry.shared_blks_hit)}</span>
            </div>
            <div className="qs-detail-pair">
              <span>Shared blocks read</span>
              <span className="qs-num">{count(entry.shared_blks_read)}</span>
            </div>
            <div className="qs-detail-pair">
              <span>Hit ratio</span>
              <CacheBar ratio={entry.cache_hit_ratio} digits={2} large />
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
