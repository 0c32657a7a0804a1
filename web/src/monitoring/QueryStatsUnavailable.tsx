// Why the server offers no query statistics, with the steps that would turn them on; for the
// missing PostgreSQL extension also a button that creates it after the user confirms.
import { Database, LoaderCircle, RefreshCw, TriangleAlert } from 'lucide-react';
import type { QueryStats } from '../lib/records';

interface Explanation {
  heading: string;
  paragraph: string;
  steps: [label: string, code: string][];
}

function explanationOf(stats: QueryStats): Explanation {
  switch (stats.kind) {
    case 'pg_stat_statements_missing':
      return {
        heading: 'pg_stat_statements not enabled',
        paragraph: 'This extension is required to track query performance statistics.',
        steps: [
          ['Add to postgresql.conf', "shared_preload_libraries = 'pg_stat_statements'"],
          ['Restart PostgreSQL', 'sudo systemctl restart postgresql'],
          ['Create the extension', 'CREATE EXTENSION pg_stat_statements;'],
        ],
      };
    case 'mysql_perf_schema_disabled':
      return {
        heading: 'Performance Schema digest not readable',
        paragraph: "MySQL/MariaDB exposes per-query stats via performance_schema, but it's either disabled or the connecting user can't read it.",
        steps: [
          ['Enable in my.cnf under [mysqld]', 'performance_schema = ON'],
          ['Restart the server', 'sudo systemctl restart mysqld'],
          ['Grant read access to your user', "GRANT SELECT ON performance_schema.* TO '<user>'@'<host>';"],
        ],
      };
    case 'mssql_missing_view_server_state':
      return {
        heading: 'Missing VIEW SERVER STATE permission',
        paragraph: "SQL Server's sys.dm_exec_query_stats DMV needs server-level read access. Auto-granting it from the client isn't safe — ask your DBA.",
        steps: [['Have a sysadmin run', 'GRANT VIEW SERVER STATE TO [<your_login>];']],
      };
    case 'tidb_stmt_summary_disabled':
      return {
        heading: 'Statement summary disabled',
        paragraph: 'TiDB only records per-query digests when tidb_enable_stmt_summary is ON. Flip it on, then re-run the queries you want to inspect.',
        steps: [['Enable globally', 'SET GLOBAL tidb_enable_stmt_summary = ON;']],
      };
    case 'engine_unsupported':
      return {
        heading: 'Query statistics not supported',
        paragraph: stats.message ?? 'This database engine does not expose a per-query stats catalog.',
        steps: [],
      };
    default:
      return {
        heading: 'Query statistics not available',
        paragraph: stats.message ?? 'This database engine does not expose per-query statistics.',
        steps: [],
      };
  }
}

export interface QueryStatsUnavailableProps {
  stats: QueryStats;
  enabling: boolean;
  checking: boolean;
  enableError: string | null;
  onEnable: () => void;
  onCheck: () => void;
}

export function QueryStatsUnavailable({ stats, enabling, checking, enableError, onEnable, onCheck }: QueryStatsUnavailableProps) {
  const { heading, paragraph, steps } = explanationOf(stats);
  return (
    <div className="qs-view">
      <div className="qs-toolbar">
        <span className="qs-title">Query Statistics</span>
      </div>
      <div className="qs-unavailable">
        <Database size={36} className="qs-unavailable-icon" aria-hidden="true" />
        <h3>{heading}</h3>
        <p>{paragraph}</p>
        <div className="qs-setup-card">
          {steps.length > 0 && (
            <ol className="qs-steps">
              {steps.map(([label, code], index) => (
                <li key={label} className="qs-step">
                  <span className="qs-step-number">{index + 1}</span>
                  <div>
                    <strong>{label}</strong>
                    <code>{code}</code>
                  </div>
                </li>
              ))}
            </ol>
          )}
          <div className="qs-setup-actions">
            {stats.kind === 'pg_stat_statements_missing' && (
              <button type="button" className="btn-primary qs-enable-btn" disabled={enabling} onClick={onEnable}>
                {enabling ? (
                  <>
                    <LoaderCircle size={14} className="spin" aria-hidden="true" /> Enabling...
                  </>
                ) : (
                  'Enable Extension'
                )}
              </button>
            )}
            <button type="button" className="btn-ghost qs-check-btn" disabled={checking} onClick={onCheck}>
              {checking ? <LoaderCircle size={14} className="spin" aria-hidden="true" /> : <RefreshCw size={14} aria-hidden="true" />}
              {checking ? 'Checking...' : 'Check'}
            </button>
          </div>
          {enableError !== null && (
            <div className="qs-enable-error">
              <TriangleAlert size={13} aria-hidden="true" />
              {enableError}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
