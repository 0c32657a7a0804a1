// The data grid's state: the page, sort and filter a load asks for, the change set of unsaved
// edits, the selection, the viewer's and the menu's row, the column layout, and the grid library's
// event handlers. Invariant: every load, sort, filter or page change asks the change set's guard
// first, so pending edits are never lost without the user's word.
import type { CellClickedEvent, CellContextMenuEvent, GridApi, GridReadyEvent, SortChangedEvent } from 'ag-grid-community';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { connectionStore } from '../lib/connectionStore';
import { columnIndexFromId } from '../lib/gridCells';
import type { CellValue, SortSpec } from '../lib/records';
import { useDbType } from '../lib/useDbType';
import { usePolling } from '../lib/usePolling';
import { useChangeSet, type ChangeSetApi } from './editing/useChangeSet';
import type { FilterCondition } from './filter/filterCondition';
import { buildColumnDefs, defaultColumnDef, rowClassRules, rowNumberColumnId, rowNumberWidth, type GridCellRules } from './gridColumns';
import { splitGridRows, type DataGridRow } from './gridRows';
import { defaultColumnSettings, loadColumnSettings, saveColumnSettings, visibleColumnIndices, type ColumnSettings } from './tools/columnSettings';
import { showSortInGrid, sortFromGrid } from './gridSort';
import { useIncomingFilter } from './incomingFilter';
import { defaultRefreshSeconds } from './refreshInterval';
import { menuPoint } from './rowTools/GridContextMenu';
import type { SearchMatch } from './rowTools/searchMatches';
import { useGridSearch } from './rowTools/useGridSearch';
import { useForeignKeys } from './useForeignKeys';
import { useGridKeys, type GridKeyState } from './useGridKeys';
import { usePageLoader } from './usePageLoader';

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

const noSelection: ReadonlySet<string> = new Set();
const noRows: CellValue[][] = [];

export function useDataGrid({ tabId, connectionId, database, schema, table, isActive, structureVersion }: Required<Omit<DataGridProps, 'hideTitle'>>) {
  const dbType = useDbType(connectionId);
  const connected = connectionStore((state) => state.activeConnections.has(connectionId));
  const connectionColor = connectionStore((state) => state.connections.find((connection) => connection.id === connectionId)?.color ?? '');

  const [page, setPage] = useState(0);
  const [sort, setSort] = useState<SortSpec[]>([]);
  const [appliedFilter, setAppliedFilter] = useState<string | null>(null);
  const [filterConditions, setFilterConditions] = useState<FilterCondition[] | null>(null);
  const [filterBarOpen, setFilterBarOpen] = useState(false);
  const [detailRow, setDetailRow] = useState<number | null>(null);
  const [contextMenu, setContextMenu] = useState<{ x: number; y: number; rowIdx: number; colIdx: number } | null>(null);
  const [selectedKeys, setSelectedKeys] = useState<ReadonlySet<string>>(noSelection);
  const [refreshSeconds, setRefreshSeconds] = useState(defaultRefreshSeconds);
  // Read at once, so the first drawing already has the stored layout.
  const [columnSettings, setColumnSettings] = useState<ColumnSettings>(
    () => loadColumnSettings(connectionId, database, schema, table) ?? defaultColumnSettings,
  );
  // The statement the open Explain panel explains, fixed when it opened; null while closed.
  const [explainSql, setExplainSql] = useState<string | null>(null);

  const gridApi = useRef<GridApi<DataGridRow> | null>(null);
  const gridHost = useRef<HTMLDivElement>(null);
  const sentSort = useRef<SortSpec[]>([]);
  // The change set is made after the loader, which asks it about pending edits when answers arrive.
  const changeSetRef = useRef<ChangeSetApi | null>(null);

  const loader = usePageLoader(
    { connectionId, database, schema, table, page, sort, filter: appliedFilter },
    () => changeSetRef.current?.pendingRef.current ?? false,
  );
  const { result, loading, loadError, busy, setBusy, load } = loader;
  const columns = result?.columns ?? null;
  const changeSet = useChangeSet({
    tabId,
    connectionId,
    database,
    schema,
    table,
    columns,
    fetchedRows: result?.rows ?? noRows,
    onSaved: () => void load(false),
    setBusy,
  });
  changeSetRef.current = changeSet;
  const { pending, guard, readOnly } = changeSet;
  const { body, pinned } = useMemo(() => splitGridRows(changeSet.shownRows), [changeSet.shownRows]);

  // A new page, sort or filter starts without a selection.
  const sortText = JSON.stringify(sort);
  useEffect(() => {
    setSelectedKeys(noSelection);
    gridApi.current?.deselectAll();
  }, [connectionId, database, schema, table, page, sortText, appliedFilter]);

  // A new page may hold fewer rows than the one whose row the viewer shows.
  useEffect(() => {
    if (result) setDetailRow((open) => (open !== null && open >= result.rows.length ? null : open));
  }, [result]);

  useEffect(() => {
    setColumnSettings(loadColumnSettings(connectionId, database, schema, table) ?? defaultColumnSettings);
  }, [connectionId, database, schema, table, structureVersion]);

  const changeColumnSettings = useCallback(
    (next: ColumnSettings) => {
      setColumnSettings(next);
      saveColumnSettings(connectionId, database, schema, table, next);
    },
    [connectionId, database, schema, table],
  );

  const visibleColumns = useMemo(() => visibleColumnIndices(columns ?? [], columnSettings), [columns, columnSettings]);
  const search = useGridSearch({ rows: changeSet.shownRows, visibleColumns });

  const foreignKeys = useForeignKeys(connectionId, database, schema, table, structureVersion);

  const shownStructureVersion = useRef(structureVersion);
  useEffect(() => {
    if (shownStructureVersion.current === structureVersion) return;
    shownStructureVersion.current = structureVersion;
    if (!pending) void load(true);
  }, [structureVersion, pending, load]);

  // A tick stands aside while any load of this grid runs, also the one at a schedule's start.
  usePolling(() => (loader.running() > 0 ? undefined : load(true)), refreshSeconds * 1000, refreshSeconds > 0 && !pending && isActive && connected);

  const rules = useRef<GridCellRules>(null as unknown as GridCellRules);
  rules.current = {
    page,
    isCellEditable: changeSet.isCellEditable,
    isCellModified: changeSet.isCellModified,
    placeholder: changeSet.placeholder,
    commitTypedCell: changeSet.commitTypedCell,
    searchState: search.cellState,
    detailRow,
    selectedKeys,
  };
  // Every answer brings new column objects; the definitions (and the headers) change only with the columns themselves.
  const columnsText = JSON.stringify(columns);
  const numberWidth = rowNumberWidth(page);
  const columnDefs = useMemo(
    () => (columns ? buildColumnDefs(columns, foreignKeys, rules, numberWidth, visibleColumns) : []),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `columnsText` stands for `columns`, by value
    [columnsText, foreignKeys, numberWidth, visibleColumns],
  );
  const foreignKeyColumns = useMemo(() => new Set(foreignKeys.keys()), [foreignKeys]);
  const defaultColDef = useMemo(() => defaultColumnDef(rules), []);
  // Rows are restyled when their data changes; the viewer's row and the selection change no data,
  // and a new rules object makes the grid apply them again to every drawn row.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the viewer's row and the selection only trigger that
  const rowClasses = useMemo(() => rowClassRules(rules), [detailRow, selectedKeys]);

  // The grid keeps a sort by column id, which is a position: when a column is added or dropped
  // underneath, the arrows must follow the names that are sent. A sorted column that is gone leaves
  // the sort through the grid's sort event.
  useEffect(() => {
    if (gridApi.current && columns) showSortInGrid(gridApi.current, columns, sentSort.current);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- after each new set of definitions, with the columns as they are then
  }, [columnDefs]);

  useEffect(() => {
    gridApi.current?.refreshCells({ force: true });
  }, [page, changeSet.shownRows, changeSet.saving, search.cellState]);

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
      if (!changeSet.pendingRef.current) {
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
    [columns, changeSet.pendingRef, guard, takeSort],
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

  const clearSelection = useCallback(() => {
    setSelectedKeys(noSelection);
    gridApi.current?.deselectAll();
  }, []);

  // Read by the key handlers and the search's reveal when they run.
  const keyState = useRef<GridKeyState>({ selectedKeys, changeSet, search, columns });
  keyState.current = { selectedKeys, changeSet, search, columns };
  const { onCellKeyDown } = useGridKeys({ isActive, gridApi, gridHost, state: keyState, clearSelection, pinned });

  const scrollToTop = useCallback(() => gridApi.current?.ensureIndexVisible(0, 'top'), []);

  // New rows are pinned at the top, always in view; fetched rows come first among the shown rows.
  const revealMatch = useCallback((match: SearchMatch) => {
    const grid = gridApi.current;
    if (!grid) return;
    if (!keyState.current.changeSet.shownRows[match.rowIndex]?.inserted) grid.ensureIndexVisible(match.rowIndex, 'middle');
    grid.ensureColumnVisible(match.colId);
  }, []);

  const onCellContextMenu = useCallback((event: CellContextMenuEvent<DataGridRow>) => {
    const mouse = event.event as MouseEvent | null;
    if (!mouse || !event.data) return;
    setContextMenu({ ...menuPoint(mouse), rowIdx: event.data.__rowIdx, colIdx: columnIndexFromId(event.column.getColId()) });
  }, []);

  const applyFilter = useCallback(
    (text: string | null) =>
      guard(() => {
        setBusy(true);
        if (text === appliedFilter) void load(false);
        else {
          setAppliedFilter(text);
          setPage(0);
        }
      }),
    [guard, setBusy, appliedFilter, load],
  );

  useIncomingFilter(tabId, columns, dbType, (rows, text) => {
    setFilterConditions(rows);
    setFilterBarOpen(true);
    applyFilter(text);
  });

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

  return {
    dbType,
    connectionColor,
    page,
    sort,
    appliedFilter,
    filterConditions,
    setFilterConditions,
    filterBarOpen,
    setFilterBarOpen,
    detailRow,
    setDetailRow,
    contextMenu,
    setContextMenu,
    selectedKeys,
    refreshSeconds,
    setRefreshSeconds,
    columnSettings,
    explainSql,
    setExplainSql,
    gridHost,
    loader,
    result,
    loading,
    loadError,
    busy,
    load,
    changeSet,
    readOnly,
    body,
    pinned,
    changeColumnSettings,
    search,
    foreignKeys,
    columnDefs,
    foreignKeyColumns,
    defaultColDef,
    rowClasses,
    onSortChanged,
    onCellClicked,
    onSelectionChanged,
    clearSelection,
    onCellKeyDown,
    scrollToTop,
    revealMatch,
    onCellContextMenu,
    applyFilter,
    goToPage,
    refreshNow,
    onGridReady,
  };
}
