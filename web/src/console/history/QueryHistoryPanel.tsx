// The console's run history as a side panel over its right edge: pinned entries first, each with
// pin and copy buttons and its outcome. Entry point: `QueryHistoryPanel`. Invariant: query and
// error texts are rendered as text; the panel only reports choices, the console owns the list.
import { Copy, Pin } from 'lucide-react';
import { toastStore } from '../../lib/toastStore';
import { orderHistoryForDisplay, type HistoryEntry } from './historyList';
import './queryPanels.css';

export interface QueryHistoryPanelProps {
  history: readonly HistoryEntry[];
  onSelect: (entry: HistoryEntry) => void;
  onTogglePin: (id: string) => void;
  onClose: () => void;
}

async function copySql(sql: string) {
  try {
    await navigator.clipboard.writeText(sql);
  } catch {
    return; // a refused clipboard is not worth a message here
  }
  toastStore.getState().addToast('Query copied to clipboard');
}

export function QueryHistoryPanel({ history, onSelect, onTogglePin, onClose }: QueryHistoryPanelProps) {
  return (
    <aside className="query-history-panel query-side-panel" aria-label="Query History">
      <div className="query-history-header query-side-panel-header">
        <span>Query History</span>
        <button type="button" className="query-side-panel-close" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </div>
      {history.length === 0 ? (
        <div className="query-side-panel-empty">No queries yet</div>
      ) : (
        <ul className="query-side-panel-list">
          {orderHistoryForDisplay(history).map((entry) => (
            <HistoryItem key={entry.id} entry={entry} onSelect={onSelect} onTogglePin={onTogglePin} />
          ))}
        </ul>
      )}
    </aside>
  );
}

function HistoryItem({ entry, onSelect, onTogglePin }: { entry: HistoryEntry } & Omit<QueryHistoryPanelProps, 'history' | 'onClose'>) {
  const classes = ['query-history-item'];
  if (entry.error !== undefined) classes.push('error');
  if (entry.pinned) classes.push('pinned');
  return (
    <li className={classes.join(' ')} data-testid="query-history-item">
      <button type="button" className="query-history-item-load" title={entry.sql} onClick={() => onSelect(entry)}>
        <span className="query-history-sql">{entry.sql}</span>
        <span className="query-history-meta">
          <span>{new Date(entry.timestamp).toLocaleTimeString()}</span>
          {entry.error !== undefined ? (
            <span className="query-history-failed">Failed</span>
          ) : (
            <span>{`${entry.executionTimeMs}ms · ${entry.rowCount} rows`}</span>
          )}
        </span>
      </button>
      <span className="query-history-actions">
        <button
          type="button"
          className={entry.pinned ? 'query-history-action active' : 'query-history-action'}
          title={entry.pinned ? 'Unpin' : 'Pin'}
          aria-pressed={entry.pinned}
          onClick={() => onTogglePin(entry.id)}
        >
          <Pin size={13} aria-hidden="true" />
        </button>
        <button type="button" className="query-history-action" title="Copy SQL" onClick={() => void copySql(entry.sql)}>
          <Copy size={13} aria-hidden="true" />
        </button>
      </span>
    </li>
  );
}
