// The data grid's toolbar: the table's name, then Filter, Refresh now, the auto-refresh interval and
// the editing and copying pieces the grid hands in.
// Invariant: the toolbar holds no state of the grid; every button reports to the grid's handlers.
import { Filter, RefreshCw } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { RefreshIntervalMenu } from './RefreshIntervalMenu';

/** At or below this width the toolbar shows its buttons' icons only. */
const compactWidth = 1080;

interface GridToolbarProps {
  database: string;
  schema: string;
  table: string;
  hideTitle: boolean;
  filterApplied: boolean;
  filterBarOpen: boolean;
  onToggleFilter: () => void;
  onRefresh: () => void;
  refreshSeconds: number;
  onRefreshSecondsChange: (seconds: number) => void;
  /** Shown after the refresh controls (copying, editing, save and discard). */
  trailing?: ReactNode;
}

function useCompact(element: React.RefObject<HTMLElement | null>): boolean {
  const [compact, setCompact] = useState(false);
  useLayoutEffect(() => {
    const target = element.current;
    if (!target || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(() => setCompact(target.clientWidth <= compactWidth));
    observer.observe(target);
    return () => observer.disconnect();
  }, [element]);
  return compact;
}

export function GridToolbar(props: GridToolbarProps) {
  const { database, schema, table, hideTitle, filterApplied, filterBarOpen } = props;
  const bar = useRef<HTMLDivElement>(null);
  const compact = useCompact(bar);
  const filterName = filterApplied ? 'Filter (active)' : 'Filter';
  return (
    <div ref={bar} className={`grid-toolbar${hideTitle ? ' grid-toolbar-no-title' : ''}${compact ? ' grid-toolbar-compact' : ''}`}>
      {!hideTitle && (
        <span className="grid-table-name" title={`${database}.${schema}.${table}`}>
          {schema}.{table}
        </span>
      )}
      <div className="grid-toolbar-right">
        <button
          type="button"
          className={`toolbar-button${filterApplied || filterBarOpen ? ' active-filter' : ''}`}
          title={filterApplied ? 'Toggle Filter (a filter is applied)' : 'Toggle Filter'}
          aria-label={filterName}
          onClick={props.onToggleFilter}
        >
          <Filter size={14} />
          <span className="grid-toolbar-label">{filterName}</span>
        </button>
        <button type="button" className="toolbar-button" title="Refresh now" aria-label="Refresh now" onClick={props.onRefresh}>
          <RefreshCw size={14} />
        </button>
        <RefreshIntervalMenu seconds={props.refreshSeconds} onChange={props.onRefreshSecondsChange} />
        {props.trailing}
      </div>
    </div>
  );
}
