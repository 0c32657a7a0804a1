// What the data grid shows before its first page: a spinner while loading, or the error with Retry.
// Invariant: neither state shows the toolbar; the grid replaces this view once a page arrived.
import { LoaderCircle } from 'lucide-react';

export function GridLoadState({ error, onRetry }: { error: string | null; onRetry: () => void }) {
  return (
    <div className="data-grid-container">
      {error === null ? (
        <div className="grid-state">
          <LoaderCircle className="spin" size={20} aria-hidden="true" />
          <span>Loading data...</span>
        </div>
      ) : (
        <div className="grid-state">
          <p className="grid-state-error">{error}</p>
          <button type="button" className="btn-secondary" onClick={onRetry}>
            Retry
          </button>
        </div>
      )}
    </div>
  );
}
