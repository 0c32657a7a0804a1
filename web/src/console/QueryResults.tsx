// The console's results area: the loading bar, the error of the last call with its copy button,
// the cancellation line, the run time and row count, and the result grid. Entry point:
// `QueryResults`. Invariant: texts from the backend (errors, cells) are rendered as text only.
import { Ban, CircleCheck, Clock, Copy } from 'lucide-react';
import { errorText } from '../lib/connectionErrors';
import { ResultChart } from '../chart/ResultChart';
import { ExplainView } from '../explain/ExplainView';
import type { ExportFormat } from '../grid/tools/exportFormats';
import type { ExplainResult, QueryResult } from '../lib/records';
import { toastStore } from '../lib/toastStore';
import { QueryResultGrid } from './results/QueryResultGrid';
import type { SourceTable } from './results/useQueryResultGrid';
import type { ResultMode } from './useQueryRun';

export interface QueryResultsProps {
  running: boolean;
  error: string | null;
  cancelled: boolean;
  result: QueryResult | null;
  plan: ExplainResult | null;
  mode: ResultMode;
  onToggleChart: () => void;
  onExport: (format: ExportFormat) => void;
  connectionId: string;
  database: string;
  sourceTable: SourceTable | null;
  sourceTableNote: string | null;
  onReExecute: () => Promise<void>;
  tabId: string;
  isActive: boolean;
}

async function copyError(text: string) {
  try {
    await navigator.clipboard.writeText(text);
    toastStore.getState().addToast('Error copied to clipboard');
  } catch (failure) {
    toastStore.getState().addToast(`Copy failed: ${errorText(failure)}`, 'error');
  }
}

function ErrorBlock({ text }: { text: string }) {
  return (
    <div className="query-error" role="alert">
      <button type="button" className="btn-ghost query-error-copy" title="Copy error" onClick={() => void copyError(text)}>
        <Copy size={13} aria-hidden="true" />
        Copy error
      </button>
      <pre className="query-error-text">{text}</pre>
    </div>
  );
}

function ResultInfo({ result }: { result: QueryResult }) {
  return (
    <div className="query-result-info" data-testid="query-result-info">
      <span className="query-result-time">
        <Clock size={13} aria-hidden="true" />
        {`${result.execution_time_ms}ms`}
      </span>
      {result.is_select ? (
        <span>{`${result.rows.length} rows returned`}</span>
      ) : (
        <span className="query-success-badge">
          <CircleCheck size={13} aria-hidden="true" />
          {`${result.rows_affected} rows affected`}
        </span>
      )}
    </div>
  );
}

export function QueryResults(props: QueryResultsProps) {
  const { running, error, cancelled, result, plan, mode } = props;
  const showsResult = mode !== 'explain' && result !== null;
  const showsChart = showsResult && mode === 'chart' && result.is_select && result.rows.length > 0;
  const showsGrid = showsResult && !showsChart && result.is_select && (result.rows.length > 0 || result.columns.length > 0);
  return (
    <div className="query-results-section">
      {running && <div className="query-loading-bar" aria-hidden="true" />}
      {error !== null && <ErrorBlock text={error} />}
      {cancelled && !running && error === null && (
        <div className="query-cancelled" data-testid="query-cancelled" role="status">
          <Ban size={14} aria-hidden="true" />
          Query cancelled
        </div>
      )}
      {mode === 'explain' && plan !== null && (
        <div className="query-explain">
          <ExplainView result={plan} />
        </div>
      )}
      {showsResult && <ResultInfo result={result} />}
      {showsChart && (
        <div className="query-result-chart">
          <ResultChart columns={result.columns} rows={result.rows} />
        </div>
      )}
      {showsGrid && (
        <div className="query-result-grid">
          <QueryResultGrid
            result={result}
            resultMode={mode === 'chart' ? 'chart' : 'results'}
            onToggleChart={props.onToggleChart}
            onExport={props.onExport}
            connectionId={props.connectionId}
            database={props.database}
            sourceTable={props.sourceTable}
            sourceTableNote={props.sourceTableNote}
            onReExecute={props.onReExecute}
            tabId={props.tabId}
            isActive={props.isActive}
          />
        </div>
      )}
      {result === null && plan === null && error === null && !cancelled && <div className="query-empty">Execute a query to see results here</div>}
    </div>
  );
}
