// The content of a table tab: a header with the table's name, badges, a query button and the switch
// between the table's data (the data grid) and its structure (the inspector). The view loads the
// structure and keeps it fresh while its tab is active.
// Invariant: the tab's stored sub-tab is the view's place; a mode's panel, once shown, stays
// mounted (hidden while the other mode is shown), so the grid keeps its rows, paging and edits.
import { CircleAlert, Layers, LoaderCircle, Table2, Terminal } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { DataGrid } from '../grid/DataGrid';
import { openQueryTab } from '../lib/openQueryTab';
import { tabStore } from '../lib/tabStore';
import { StructureInspector } from './StructureInspector';
import type { TableTabFields } from './structure';
import { formatSubTab, parseSubTab, type SchemaSection, type ViewMode } from './subTab';
import { useTableStructure } from './useTableStructure';
import './TableView.css';

export interface TableViewProps extends TableTabFields {
  /** The tab's stored sub-tab: the mode and section the view shows. */
  initialSubTab: string;
}

/** The place the view starts on and moves to whenever the tab's stored sub-tab changes. */
function useTabPlace(initialSubTab: string) {
  const [mode, setMode] = useState<ViewMode>(() => parseSubTab(initialSubTab).mode);
  const [anchor, setAnchor] = useState<SchemaSection | null>(() => parseSubTab(initialSubTab).section);
  const [mounted, setMounted] = useState<ReadonlySet<ViewMode>>(() => new Set([mode]));

  const showMode = useCallback((next: ViewMode) => {
    setMode(next);
    setMounted((before) => (before.has(next) ? before : new Set(before).add(next)));
  }, []);

  const stored = useRef(initialSubTab);
  useEffect(() => {
    if (stored.current === initialSubTab) return;
    stored.current = initialSubTab;
    const place = parseSubTab(initialSubTab);
    showMode(place.mode);
    setAnchor(place.section);
  }, [initialSubTab, showMode]);

  const clearAnchor = useCallback(() => setAnchor(null), []);
  return { mode, anchor, mounted, showMode, clearAnchor };
}

export function TableView({ initialSubTab, ...tableTab }: TableViewProps) {
  const { tabId, connectionId, connectionColor, database, schema, table } = tableTab;
  const { mode, anchor, mounted, showMode, clearAnchor } = useTabPlace(initialSubTab);
  const isActiveTab = tabStore((state) => state.activeTabId === tabId);
  const { structure, structureVersion, loading, error, reloadVisibly } = useTableStructure({ connectionId, database, schema, table }, isActiveTab);
  const meta = structure?.meta ?? null;

  const chooseMode = (next: ViewMode) => {
    showMode(next);
    clearAnchor();
    tabStore.getState().setTabSubTab(tabId, formatSubTab(next));
  };

  const modeButton = (value: ViewMode, label: string, Icon: typeof Table2) => (
    <button
      type="button"
      role="tab"
      aria-selected={mode === value}
      className={mode === value ? 'tv-mode tv-mode-current' : 'tv-mode'}
      title={label}
      onClick={() => chooseMode(value)}
    >
      <Icon size={14} aria-hidden="true" />
      <span className="tv-action-label">{label}</span>
    </button>
  );

  return (
    <div className="table-view">
      <div className="tv-header">
        <div className="tv-title">
          <span className="tv-name-line">
            <span className="tv-schema-name">{schema}.</span>
            {table}
          </span>
          {meta?.table_type && <span className="tv-pill">{meta.table_type}</span>}
          {meta?.partition_strategy && <span className={`tv-pill tv-pill-${meta.partition_strategy}`}>{meta.partition_strategy}</span>}
        </div>
        <div className="tv-actions">
          <button
            type="button"
            className="btn-secondary tv-query"
            title="Open SQL query console for this database"
            onClick={() => openQueryTab(connectionId, connectionColor, database, table)}
          >
            <Terminal size={14} aria-hidden="true" />
            <span className="tv-action-label">Query</span>
          </button>
          <div className="tv-mode-switch" role="tablist" aria-label="View mode">
            {modeButton('data', 'Data', Table2)}
            {modeButton('schema', 'Schema', Layers)}
          </div>
        </div>
      </div>
      {error !== null && (
        <div className="tv-error" role="alert">
          <CircleAlert size={14} aria-hidden="true" />
          <span>Inspector data failed to load: {error}</span>
        </div>
      )}
      <div className="tv-body">
        {mounted.has('data') && (
          <div className="tv-mode-panel tv-mode-panel-data" style={mode === 'data' ? undefined : { display: 'none' }}>
            <DataGrid
              tabId={tabId}
              connectionId={connectionId}
              database={database}
              schema={schema}
              table={table}
              hideTitle
              isActive={mode === 'data' && isActiveTab}
              structureVersion={structureVersion}
            />
          </div>
        )}
        {mounted.has('schema') && (
          <div className="tv-mode-panel" style={mode === 'schema' ? undefined : { display: 'none' }}>
            {loading ? (
              <div className="tv-loading">
                <LoaderCircle size={20} className="spin" aria-hidden="true" />
                Loading schema...
              </div>
            ) : (
              <StructureInspector
                {...tableTab}
                columns={structure?.columns ?? []}
                indexes={structure?.indexes ?? []}
                foreignKeys={structure?.fks ?? []}
                references={structure?.refs ?? []}
                triggers={structure?.triggers ?? []}
                tableMeta={meta}
                focusAnchor={anchor}
                onAnchorConsumed={clearAnchor}
                onAltered={reloadVisibly}
              />
            )}
          </div>
        )}
      </div>
    </div>
  );
}
