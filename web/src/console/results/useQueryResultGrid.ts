// The query result grid's state: the result's editability from its table's metadata, the unsaved
// edits and their save, the selection, the viewer's and the menu's row, the search, and the grid
// library's event handlers. Invariant: a new result starts clean, reset during the render that
// brings it, so no frame shows the old result's edits over the new rows.
import type { CellClickedEvent, CellContextMenuEvent, GridApi } from 'ag-grid-community';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { typedCellOutcome } from '../../grid/editing/typedCell';
import { menuPoint } from '../../grid/rowTools/GridContextMenu';
import type { SearchMatch } from '../../grid/rowTools/searchMatches';
import type { ExportFormat } from '../../grid/tools/exportFormats';
import { useGridSearch } from '../../grid/rowTools/useGridSearch';
import { api } from '../../lib/api';
import { connectionStore } from '../../lib/connectionStore';
import { errorText } from '../../lib/connectionErrors';
import { columnIndexFromId, rowNumberColumnWidth } from '../../lib/gridCells';
import type { CellValue, QueryResult } from '../../lib/records';
import { settingsStore } from '../../lib/settingsStore';
import { useTabDirty } from '../../lib/tabStore';
import { toastStore } from '../../lib/toastStore';
import { useDbType } from '../../lib/useDbType';
import { resultColumnInfo, resultEditability } from './resultEditability';
import { buildResultChanges, displayRow, noEdits, pendingCount, recordEdit, withDeleted, type ResultEdits } from './resultEdits';
import { resultColumnDefs, resultDefaultColumn, resultRowClass, rowNumberColumnId, type ResultCellRules } from './resultColumns';
import { afterNextPaint, firstScreenSuffices, firstStepRows, useFirstStep } from './firstRows';
import { fetchedGridRows, gridRowsWithEdits, type ResultGridRow } from './resultGridRows';
import { resultGridTheme } from './resultGridTheme';
import { fetchedSearchTexts, resultSearchRows } from './resultSearchRows';
import { clickedSelection, noRowSelection, type RowSelection } from './rowSelection';
import { useTableMetadata } from './useTableMetadata';

export interface SourceTable {
  schema: string;
  table: string;
}

export interface QueryResultGridProps {
  result: QueryResult;
  /** "chart" shows the chart button active. */
  resultMode?: 'results' | 'chart';
  onToggleChart?: () => void;
  /** Exports the whole result (the console re-runs a cut-short one on the backend). */
  onExport?: (format: ExportFormat) => void;
  connectionId: string;
  database: string;
  /**
   * The one table the statement reads, resolved in the catalog; null leaves the grid read-only. A new
   * object (one per run) has the table's columns and keys read again; keep it while nothing changed.
   */
  sourceTable: SourceTable | null;
  /** Why a single-table statement's table could not be resolved; shown on the read-only badge. */
  sourceTableNote?: string | null;
  /** Runs the last statement again (after saved edits); settles when its result is shown. */
  onReExecute: () => Promise<void>;
  tabId: string;
  isActive?: boolean;
}

interface OpenMenu {
  x: number;
  y: number;
  rowIdx: number;
  colIdx: number;
}

/** Whether a key press is typing into a field, where the grid's row keys must not act. */
function isTypingTarget(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && target.closest('input, textarea, [role="textbox"]') !== null;
}

const plural = (count: number) => (count === 1 ? '' : 's');

/** The row indices of the rows shown from row `from` to row `to`, in the grid's current order. */
function shownRowsBetween(grid: GridApi<ResultGridRow>, from: number, to: number): number[] {
  const start = grid.getRowNode(String(from))?.rowIndex;
  const end = grid.getRowNode(String(to))?.rowIndex;
  if (start == null || end == null) return [];
  const rowIndices: number[] = [];
  for (let position = Math.min(start, end); position <= Math.max(start, end); position += 1) {
    const row = grid.getDisplayedRowAtIndex(position)?.data;
    if (row) rowIndices.push(row.__rowIdx);
  }
  return rowIndices;
}

export function useQueryResultGrid({
  result,
  connectionId,
  database,
  sourceTable,
  sourceTableNote,
  onReExecute,
  tabId,
  isActive = true,
}: QueryResultGridProps) {
  const kind = useDbType(connectionId);
  const connectionColor = connectionStore((state) => state.connections.find((connection) => connection.id === connectionId)?.color ?? '');
  const fontSize = settingsStore((state) => state.settings.editorFontSize);
  const theme = useMemo(() => resultGridTheme(fontSize), [fontSize]);

  const schema = sourceTable?.schema ?? null;
  const table = sourceTable?.table ?? null;
  const metadata = useTableMetadata(connectionId, database, sourceTable);
  const names = result.columns;
  const rows = result.rows;
  const columnInfo = useMemo(() => resultColumnInfo(names, metadata.columns), [names, metadata.columns]);
  const editability = useMemo(
    () => resultEditability(names, metadata.columns, table === null ? null : { schema: schema ?? '', table }, sourceTableNote),
    [names, metadata.columns, schema, table, sourceTableNote],
  );
  const { editable, keyColumns } = editability;

  const [edits, setEdits] = useState<ResultEdits>(noEdits);
  const [selection, setSelection] = useState<RowSelection>(noRowSelection);
  const [detailRow, setDetailRow] = useState<number | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [saving, setSaving] = useState(false);
  const editsRef = useRef<ResultEdits>(noEdits);
  const savingRef = useRef(false);
  const gridApi = useRef<GridApi<ResultGridRow> | null>(null);
  const wrapper = useRef<HTMLDivElement>(null);

  const [shownResult, setShownResult] = useState(result);
  // Edits of the result shown: those of the one before are dropped just below.
  const { firstStep, markWhole } = useFirstStep(result, shownResult === result && edits !== noEdits);
  // Search texts are made only once the user searches, and once per result.
  const [searching, setSearching] = useState(false);
  // A new result starts clean; reset during render so no frame shows old edits over new rows. While a
  // search runs, its match is revealed as the result arrives: every row must be in the grid for it.
  if (shownResult !== result) {
    setShownResult(result);
    if (searching || !firstScreenSuffices(gridApi.current)) markWhole(result);
    editsRef.current = noEdits;
    setEdits(noEdits);
    setSelection(noRowSelection);
    setDetailRow(null);
    setMenu(null);
  }

  const canEdit = editable && !saving;
  const change = useCallback((next: (current: ResultEdits) => ResultEdits) => {
    editsRef.current = next(editsRef.current);
    setEdits(editsRef.current);
  }, []);
  const setCell = useCallback(
    (rowIdx: number, colIdx: number, value: CellValue) => change((current) => recordEdit(rows, current, rowIdx, colIdx, value)),
    [change, rows],
  );

  const count = pendingCount(rows.length, edits);
  useTabDirty(tabId, 'results', editable && count > 0);

  // Grid rows: the fetched ones are built once per result, edited ones replaced as edits come. A long
  // result's first screen goes to the grid first, the rest once that screen is painted.
  const fetchedRows = useMemo(() => fetchedGridRows(rows), [rows]);
  const firstRows = useMemo(() => firstStepRows(fetchedRows), [fetchedRows]);
  const gridRows = useMemo(
    () => (firstStep ? firstRows : edits === noEdits ? fetchedRows : gridRowsWithEdits(fetchedRows, rows, edits)),
    [firstStep, firstRows, fetchedRows, rows, edits],
  );
  // While the whole result is on its way to the grid: the rows of the first screen, and where the view
  // stood when they were drawn (it follows to the end only if the user moved it to their end since).
  const firstScreenShown = useRef<{ rows: number; drawnAt: number } | null>(null);
  useEffect(() => {
    if (!firstStep) return undefined;
    const drawnAt = gridApi.current?.getVerticalPixelRange().top ?? 0;
    return afterNextPaint(() => {
      firstScreenShown.current = { rows: firstRows.length, drawnAt };
      markWhole(result);
    });
  }, [firstStep, firstRows, result, markWhole]);

  const fetchedTexts = useMemo(() => (searching ? fetchedSearchTexts(rows) : null), [searching, rows]);
  // Row indices in the order the sorted grid shows them (null while unsorted), so matches go down the view.
  const [shownOrder, setShownOrder] = useState<number[] | null>(null);
  const readShownOrder = useCallback((grid: GridApi<ResultGridRow>) => {
    if (!grid.getColumnState().some((column) => column.sort)) {
      setShownOrder(null);
      return;
    }
    const order: number[] = [];
    grid.forEachNodeAfterFilterAndSort((node) => {
      if (node.data) order.push(node.data.__rowIdx);
    });
    setShownOrder(order);
  }, []);
  const searchRows = useMemo(() => (fetchedTexts ? resultSearchRows(fetchedTexts, rows, edits, shownOrder) : []), [fetchedTexts, rows, edits, shownOrder]);
  const allColumns = useMemo(() => names.map((_, colIdx) => colIdx), [names]);
  const search = useGridSearch({ rows: searchRows, visibleColumns: allColumns });
  useEffect(() => setSearching(search.text !== ''), [search.text]);

  const rules = useRef<ResultCellRules>(null as unknown as ResultCellRules);
  rules.current = {
    editable,
    saving,
    hasRowSelection: selection.rows.size > 0,
    isCellModified: (rowIdx, colIdx) => editsRef.current.cellEdits.get(rowIdx)?.has(colIdx) === true,
    searchState: search.cellState,
    commitTypedCell: (rowIdx, colIdx, text) => {
      const column = columnInfo[colIdx];
      if (!column) return;
      const outcome = typedCellOutcome(displayRow(rows, editsRef.current, rowIdx)[colIdx] ?? null, text, column);
      if (outcome.kind === 'refused') toastStore.getState().addToast(outcome.message, 'error');
      if (outcome.kind === 'value') setCell(rowIdx, colIdx, outcome.value);
    },
  };
  const selectedRef = useRef(selection.rows);
  selectedRef.current = selection.rows;

  const tableLoaded = metadata.columns.length > 0;
  const numberWidth = rowNumberColumnWidth(rows.length + edits.added.length, fontSize, 55);
  const columnDefs = useMemo(
    () => resultColumnDefs(names, columnInfo, metadata.foreignKeys, tableLoaded, rules, numberWidth),
    [names, columnInfo, metadata.foreignKeys, tableLoaded, numberWidth],
  );
  const defaultColDef = useMemo(() => resultDefaultColumn(rules), []);
  const getRowId = useCallback(({ data }: { data: ResultGridRow }) => String(data.__rowIdx), []);
  const getRowClass = useCallback(({ data }: { data?: ResultGridRow }) => resultRowClass(selectedRef.current, data), []);

  useEffect(() => {
    gridApi.current?.redrawRows();
  }, [selection.rows, edits.deleted]);
  useEffect(() => {
    gridApi.current?.refreshCells({ force: true });
  }, [search.cellState]);

  const clearSelection = useCallback(() => setSelection(noRowSelection), []);
  const deleteSelected = useCallback(() => {
    if (selectedRef.current.size === 0) return;
    change((current) => withDeleted(current, selectedRef.current));
    clearSelection();
  }, [change, clearSelection]);

  // Added rows come after every fetched row: bring a new one into view, however long the result.
  const addedCount = edits.added.length;
  const shownAdded = useRef(0);
  useEffect(() => {
    const grown = addedCount > shownAdded.current;
    shownAdded.current = addedCount;
    const node = grown ? gridApi.current?.getRowNode(String(rows.length + addedCount - 1)) : undefined;
    if (node) gridApi.current?.ensureNodeVisible(node, 'bottom');
  }, [addedCount, rows.length]);

  const onCellClicked = useCallback((event: CellClickedEvent<ResultGridRow>) => {
    const mouse = event.event as MouseEvent | null | undefined;
    const rowIdx = event.data?.__rowIdx;
    if (rowIdx === undefined) return;
    const toggle = !!mouse && (mouse.ctrlKey || mouse.metaKey);
    const shownSpan = (from: number, to: number) => shownRowsBetween(event.api, from, to);
    setSelection((current) => clickedSelection(current, rowIdx, { toggle, extend: !!mouse?.shiftKey }, shownSpan));
    if (!toggle && event.column.getColId() === rowNumberColumnId) setDetailRow(rowIdx);
  }, []);

  const onCellContextMenu = useCallback((event: CellContextMenuEvent<ResultGridRow>) => {
    const mouse = event.event as MouseEvent | null | undefined;
    if (!mouse || !event.data) return;
    setMenu({ ...menuPoint(mouse), rowIdx: event.data.__rowIdx, colIdx: columnIndexFromId(event.column.getColId()) });
  }, []);

  const revealMatch = useCallback((match: SearchMatch) => {
    const grid = gridApi.current;
    const node = grid?.getRowNode(String(match.rowIndex));
    if (!grid || !node) return;
    grid.ensureNodeVisible(node, 'middle');
    grid.ensureColumnVisible(match.colId);
  }, []);

  const save = useCallback(async () => {
    if (!editable || table === null || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    gridApi.current?.stopEditing();
    const changes = buildResultChanges(
      { connection_id: connectionId, database, schema: schema ?? '', table, columns: names, keyColumns },
      rows,
      editsRef.current,
    );
    const { addToast } = toastStore.getState();
    try {
      await api.applyChanges(changes);
    } catch (failure) {
      addToast(errorText(failure), 'error');
      savingRef.current = false;
      setSaving(false);
      return;
    }
    const saved = changes.updates.length + changes.inserts.length + changes.deletes.length;
    addToast(`Saved ${saved} change${plural(saved)}`);
    try {
      await onReExecute();
    } finally {
      editsRef.current = noEdits;
      setEdits(noEdits);
      clearSelection();
      savingRef.current = false;
      setSaving(false);
    }
  }, [editable, table, schema, connectionId, database, names, keyColumns, rows, onReExecute, clearSelection]);

  // The keys act only on presses inside the grid, and only while its tab is the active one.
  const keys = useRef({ canEdit, search, deleteSelected, clearSelection, rowCount: rows.length + edits.added.length });
  keys.current = { canEdit, search, deleteSelected, clearSelection, rowCount: rows.length + edits.added.length };
  useEffect(() => {
    if (!isActive) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.target instanceof Node) || !wrapper.current?.contains(event.target)) return;
      const state = keys.current;
      const withModifier = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (withModifier && key === 'f') {
        event.preventDefault();
        state.search.openBar();
      } else if (event.key === 'Escape') {
        if (state.search.open) state.search.close();
        state.clearSelection();
      } else if (state.canEdit && !isTypingTarget(event.target)) {
        if (withModifier && key === 'a') {
          event.preventDefault();
          setSelection({ rows: new Set(Array.from({ length: state.rowCount }, (_, rowIdx) => rowIdx)), anchor: null });
        } else if (event.key === 'Delete' || event.key === 'Backspace') {
          event.preventDefault();
          state.deleteSelected();
        }
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [isActive]);

  return {
    kind,
    connectionColor,
    theme,
    schema,
    table,
    metadata,
    names,
    rows,
    columnInfo,
    editability,
    editable,
    keyColumns,
    edits,
    selection,
    detailRow,
    setDetailRow,
    menu,
    setMenu,
    saving,
    gridApi,
    wrapper,
    canEdit,
    change,
    setCell,
    count,
    gridRows,
    firstScreenShown,
    readShownOrder,
    search,
    columnDefs,
    defaultColDef,
    getRowId,
    getRowClass,
    clearSelection,
    deleteSelected,
    onCellClicked,
    onCellContextMenu,
    revealMatch,
    save,
  };
}
