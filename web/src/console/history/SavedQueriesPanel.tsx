// The store's saved queries as a side panel: read afresh each time it opens, every query whatever
// its connection, deleted at once from the list. Entry point: `SavedQueriesPanel`. Invariant: the
// panel keeps no copy once closed, and a failing call shows the store's own text in its place.
import { useEffect, useState } from 'react';
import { LoaderCircle, Trash2, X } from 'lucide-react';
import { errorText } from '../../lib/connectionErrors';
import type { SavedQuery } from '../../lib/records';
import { sqlPreview, type SavedQueryStore } from './savedQueries';
import { savedQueryStore } from './savedQueryStore';
import './queryPanels.css';

export interface SavedQueriesPanelProps {
  onSelectQuery: (query: SavedQuery) => void;
  onClose: () => void;
  store?: SavedQueryStore;
}

type Listing = { state: 'loading' } | { state: 'failed'; error: string } | { state: 'loaded'; queries: SavedQuery[] };

export function SavedQueriesPanel({ onSelectQuery, onClose, store = savedQueryStore }: SavedQueriesPanelProps) {
  const [listing, setListing] = useState<Listing>({ state: 'loading' });

  useEffect(() => {
    let current = true;
    store.load().then(
      (queries) => current && setListing({ state: 'loaded', queries }),
      (error: unknown) => current && setListing({ state: 'failed', error: errorText(error) }),
    );
    return () => {
      current = false;
    };
  }, [store]);

  const remove = (id: string) => {
    store.remove(id).then(
      () => setListing((now) => (now.state === 'loaded' ? { state: 'loaded', queries: now.queries.filter((query) => query.id !== id) } : now)),
      (error: unknown) => setListing({ state: 'failed', error: errorText(error) }),
    );
  };

  return (
    <aside className="saved-queries-panel query-side-panel" aria-label="Saved Queries">
      <div className="query-side-panel-header">
        <span>Saved Queries</span>
        <button type="button" className="query-side-panel-close" aria-label="Close" onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      {listing.state === 'loading' && (
        <div className="query-side-panel-empty">
          <LoaderCircle className="spin" size={16} aria-hidden="true" />
          Loading saved queries...
        </div>
      )}
      {listing.state === 'failed' && (
        <div className="saved-queries-error" role="alert">
          {listing.error}
        </div>
      )}
      {listing.state === 'loaded' && listing.queries.length === 0 && <div className="query-side-panel-empty">No saved queries yet</div>}
      {listing.state === 'loaded' && listing.queries.length > 0 && (
        <ul className="query-side-panel-list">
          {listing.queries.map((query) => (
            <li key={query.id} className="saved-query-item" data-testid="saved-query-item">
              <button type="button" className="saved-query-load" onClick={() => onSelectQuery(query)}>
                <span className="saved-query-name">{query.name}</span>
                <span className="saved-query-sql">{sqlPreview(query.sql)}</span>
                <span className="saved-query-date">{new Date(query.updated_at).toLocaleString()}</span>
              </button>
              <button type="button" className="saved-query-delete" title="Delete" onClick={() => remove(query.id)}>
                <Trash2 size={14} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}
