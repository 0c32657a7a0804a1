// A table's rows, 50 to a page, sorted and filtered by the database and edited as one change set.
// Invariant: the inputs are the table view's contract; a change of `structureVersion` means the
// table's columns, keys or rows changed behind the grid's back. Only the newest load is shown, and
// auto refresh never starts while another load of this grid is running.
import { AllCommunityModule, ModuleRegistry, type CellClickedEvent, type GridApi, type GridReadyEvent, type SortChangedEvent } from 'ag-grid-community';
import { AgGridReact } from 'ag-grid-react';
import { LoaderCircle, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../lib/api';
import { connectionStore } from '../lib/connectionStore';
import type { ForeignKeyInfo, SortSpec } from '../lib/records';
import { usePolling } from '../lib/usePolling';
import { dataGridTheme } from './dataGridTheme';
import { buildColumnDefs, defaultColumnDef, rowClassRules, rowNumberColumnId, type GridCellRules } from './gridColumns';
import { GridPagination } from './GridPagination';
import { fetchedShownRows, splitGridRows, type DataGridRow } from './gridRows';
import { showSortInGrid, sortFromGrid } from './gridSort';
import { GridToolbar } from './GridToolbar';
import { defaultRefreshSeconds } from './refreshInterval';
import { usePageLoader } from './usePageLoader';
import './DataGrid.css';

ModuleRegistry.registerModules([AllCommunityModule]);

export interface DataGridProps {
  tabId: string;
  connectionId: string;
  database: string;
  schema: string;
  table: string;
  /** Hides the table name at the left of the toolbar (the table view shows it in its header). */
  hideTitle?: boolean;
  /** The grid is on screen: its tab is the active one and its data mode is shown. */
  isActive?: boolean;
  /** Raised by the table view when the table's structure or its data version changes. */
  structureVersion?: number;
}

const rowSelection = { mode: 'multiRow', checkboxes: false, headerCheckbox: false, enableClickSelection: false } as const;
const noSelection: ReadonlySet<string> = new Set();

/** Whether a key event belongs to the grid's body and not to a field typed into. */
function isGridKeyTarget(target: EventTarget | null, grid: HTMLElement | null): boolean {
  if (!(target instanceof HTMLElement) || !grid?.contains(target)) return false;
  return !target.closest('input, textarea, [contenteditable=""], [contenteditable="true"]');
}

export function DataGrid({ tabId, connectionId, database, schema, table, hideTitle = false, isActive = true, structureVersion = 0 }: DataGridProps) {
  void tabId;
  const connected = connectionStore((state) => state.activeConnections.has(connectionId));

  const [page, setPage] = useState(0);
  const [sort, setSort] = useState<SortSpec[]>([]);
  const [appliedFilter] = useState<string | null>(null);
  const [detailRow, setDetailRow] = useState<number | null>(null);
  const [selectedKeys, setSelectedKeys] = useState<ReadonlySet<string>>(noSelection);
  const [refreshSeconds, setRefreshSeconds] = useState(defaultRefreshSeconds);
  const [foreignKeys, setForeignKeys] = useState<ReadonlyMap<string, ForeignKeyInfo>>(() => new Map());

  const gridApi = useRef<GridApi<DataGridRow> | null>(null);
  const gridHost = useRef<HTMLDivElement>(null);
  const sentSort = useRef<SortSpec[]>([]);
  const pending = false;
  const guard = useCallback((action: () => void) => action(), []);

  const loader = usePageLoader({ connectionId, database, schema, table, page, sort, filter: appliedFilter }, () => pending);
  const { result, loading, loadError, busy, setBusy, load } = loader;
  const columns = result?.columns ?? null;
  const shownRows = useMemo(() => (result ? fetchedShownRows(result.columns, result.rows) : []), [result]);
  const { body, pinned } = useMemo(() => splitGridRows(shownRows), [shownRows]);

  // A new page, sort or filter starts without a selection.
  const sortText = JSON.stringify(sort);
  useEffect(() => {
    setSelectedKeys(noSelection);
    gridApi.current?.deselectAll();
  }, [connectionId, database, schema, table, page, sortText, appliedFilter]);

  useEffect(() => {
    if (result && detailRow !== null && detailRow >= result.rows.length) setDetailRow(null);
  }, [result, detailRow]);

  useEffect(() => {
    let current = true;
    api.listForeignKeys(connectionId, database, schema, table).then(
      (keys) => current && setForeignKeys(new Map(keys.map((key) => [key.column, key]))),
      () => current && setForeignKeys(new Map()),
    );
    return () => {
      current = false;
    };
  }, [connectionId, database, schema, table, structureVersion]);

  const shownStructureVersion = useRef(structureVersion);
  useEffect(() => {
    if (shownStructureVersion.current === structureVersion) return;
    shownStructureVersion.current = structureVersion;
    if (!pending) void load(true);
  }, [structureVersion, pending, load]);

  // A tick stands aside while any load of this grid runs, also the one at a schedule's start.
  usePolling(
    () => (loader.running() > 0 ? undefined : load(true)),
    refreshSeconds * 1000,
    refreshSeconds > 0 && !pending && isActive && connected,
  );

  const rules = useRef<GridCellRules>(null as unknown as GridCellRules);
  rules.current = {
    page,
    isCellEditable: () => false,
    isCellModified: () => false,
    placeholder: () => null,
    commitTypedCell: () => undefined,
    searchState: () => null,
    detailRow,
    selectedKeys,
  };
  const columnDefs = useMemo(() => (columns ? buildColumnDefs(columns, foreignKeys, rules) : []), [columns, foreignKeys]);
  const defaultColDef = useMemo(() => defaultColumnDef(rules), []);
  const rowClasses = useMemo(() => rowClassRules(rules), []);

  useEffect(() => {
    gridApi.current?.refreshCells({ force: true });
  }, [detailRow, selectedKeys, page]);

  const takeSort = useCallback(
    (next: SortSpec[]) => {
      sentSort.current = next;
      setSort(next);
      setPage(0);
      setBusy(true);
    },
    [setBusy],
  );

  const onSortChanged = useCallback(
    (event: SortChangedEvent<DataGridRow>) => {
      if (!columns) return;
      const next = sortFromGrid(event.api, columns);
      const previous = sentSort.current;
      if (JSON.stringify(next) === JSON.stringify(previous)) return;
      if (!pending) {
        takeSort(next);
        return;
      }
      showSortInGrid(event.api, columns, previous);
      guard(() => {
        sentSort.current = next;
        showSortInGrid(event.api, columns, next);
        takeSort(next);
      });
    },
    [columns, pending, guard, takeSort],
  );

  const onCellClicked = useCallback((event: CellClickedEvent<DataGridRow>) => {
    const mouse = event.event as MouseEvent | null;
    const withModifier = !!mouse && (mouse.ctrlKey || mouse.metaKey);
    if (withModifier) event.node.setSelected(!event.node.isSelected());
    else if (mouse?.shiftKey) event.node.setSelected(true);
    else if (event.column.getColId() === rowNumberColumnId && event.data) {
      const rowIdx = event.data.__rowIdx;
      setDetailRow((open) => (open === rowIdx ? null : rowIdx));
    }
  }, []);

  const onSelectionChanged = useCallback(() => {
    const nodes = gridApi.current?.getSelectedNodes() ?? [];
    setSelectedKeys(new Set(nodes.flatMap((node) => (node.id ? [node.id] : []))));
  }, []);

  // The page-level keys exist only while the grid is on screen.
  useEffect(() => {
    if (!isActive) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isGridKeyTarget(event.target, gridHost.current)) return;
      const grid = gridApi.current;
      if (!grid || grid.getEditingCells().length > 0) return;
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a') {
        event.preventDefault();
        grid.selectAll();
      } else if (event.key === 'Escape') {
        grid.deselectAll();
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [isActive]);

  const goToPage = useCallback((next: number) => guard(() => setPage(next)), [guard]);
  const refreshNow = useCallback(
    () =>
      guard(() => {
        setBusy(true);
        void load(false);
      }),
    [guard, load, setBusy],
  );

  const onGridReady = useCallback(
    (event: GridReadyEvent<DataGridRow>) => {
      gridApi.current = event.api;
      if (columns) showSortInGrid(event.api, columns, sentSort.current);
    },
    [columns],
  );

  if (!result) {
    return (
      <div className="data-grid-container">
        {loading || !loadError ? (
          <div className="grid-state">
            <LoaderCircle className="spin" size={20} />
            <span>Loading data...</span>
          </div>
        ) : (
          <div className="grid-state">
            <p className="grid-state-error">{loadError}</p>
            <button type="button" className="btn-secondary" onClick={() => void load(false)}>
              Retry
            </button>
          </div>
        )}
      </div>
    );
  }

  const bannerText = loadError;
  return (
    <div className="data-grid-container">
      <GridToolbar
        database={database}
        schema={schema}
        table={table}
        hideTitle={hideTitle}
        filterApplied={appliedFilter !== null}
        filterBarOpen={false}
        onToggleFilter={() => undefined}
        onRefresh={refreshNow}
        refreshSeconds={refreshSeconds}
        onRefreshSecondsChange={setRefreshSeconds}
      />
      {bannerText && (
        <div className="grid-error-banner" role="alert">
          <span className="grid-error-text">{bannerText}</span>
          <button type="button" className="grid-error-dismiss" title="Dismiss" aria-label="Dismiss error" onClick={loader.clearLoadError}>
            <X size={14} />
          </button>
        </div>
      )}
      <div className={`grid-body${loading ? ' grid-body-loading' : ''}`} ref={gridHost}>
        {(busy || loading) && <div className="grid-progress" aria-hidden="true" />}
        <AgGridReact<DataGridRow>
          theme={dataGridTheme}
          rowData={body}
          pinnedTopRowData={pinned}
          columnDefs={columnDefs}
          defaultColDef={defaultColDef}
          rowClassRules={rowClasses}
          getRowId={({ data }) => data.__pkKey}
          rowSelection={rowSelection}
          preventDefaultOnContextMenu
          animateRows={false}
          stopEditingWhenCellsLoseFocus
          enableCellTextSelection
          ensureDomOrder
          onGridReady={onGridReady}
          onSortChanged={onSortChanged}
          onCellClicked={onCellClicked}
          onSelectionChanged={onSelectionChanged}
        />
      </div>
      <GridPagination total={result.total} page={page} received={result.rows.length} loading={loading} onPage={goToPage} />
    </div>
  );
}
