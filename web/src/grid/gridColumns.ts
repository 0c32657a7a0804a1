// The column definitions of the data grid: the row-number column, then one column per table column
// with its header, shown text, cell classes and editor, and the shared defaults of every column.
// Invariant: the definitions read the changing view state (page, edits, search, selection) through
// `rules.current` when the grid asks, so they are rebuilt only when the columns themselves change.
import type { CellClassRules, ColDef, RowClassRules, ValueFormatterParams } from 'ag-grid-community';
import { cellText } from '../lib/values';
import { columnId, largeEditorParams, needsLargeEditor, nullCellRenderer, rowNumberColumnWidth } from '../lib/gridCells';
import type { ColumnInfo, ForeignKeyInfo } from '../lib/records';
import { GridColumnHeader, type GridColumnHeaderParams } from './GridColumnHeader';
import { rowNumberColumn, sharedDefaultColumn } from './gridDefaults';
import type { DataGridRow } from './gridRows';
import { pageSize } from './paging';

export const rowNumberColumnId = '__rowNumber';

/** What the cells ask of the view each time they are drawn. */
export interface GridCellRules {
  page: number;
  isCellEditable(rowIdx: number, colIdx: number): boolean;
  isCellModified(rowIdx: number, colIdx: number): boolean;
  placeholder(rowIdx: number, colIdx: number): 'auto' | 'default' | null;
  commitTypedCell(rowIdx: number, colIdx: number, text: string): void;
  searchState(rowIdx: number, colId: string): 'current' | 'match' | null;
  detailRow: number | null;
  selectedKeys: ReadonlySet<string>;
}

export interface RulesRef {
  current: GridCellRules;
}

// Rows are ordered by the database: the grid's own sorting must never move them.
const keepOrder = () => 0;

export function rowNumberText(row: DataGridRow, page: number): string {
  if (row.__isInserted) return '+';
  if (row.__isDeleted) return '−';
  return String(page * pageSize + row.__rowIdx + 1);
}

// The grid's cells use the grid library's 14-pixel data font.
const cellFontSize = 14;

/** The row-number column's width for the rows of page `page` (0-based). */
export function rowNumberWidth(page: number): number {
  return rowNumberColumnWidth((page + 1) * pageSize, cellFontSize, 60);
}

function dataColumn(column: ColumnInfo, colIdx: number, foreignKey: ForeignKeyInfo | undefined, rules: RulesRef): ColDef<DataGridRow> {
  const id = columnId(colIdx);
  const placeholderOf = (data: DataGridRow | undefined) => (data ? rules.current.placeholder(data.__rowIdx, colIdx) : null);
  const cellClassRules: CellClassRules<DataGridRow> = {
    'cell-null': ({ data }) => data !== undefined && data[id] == null && placeholderOf(data) === null,
    'cell-modified': ({ data }) => data !== undefined && !data.__isInserted && rules.current.isCellModified(data.__rowIdx, colIdx),
    'cell-inserted': ({ data }) => data?.__isInserted === true,
    'cell-auto': ({ data }) => placeholderOf(data) !== null,
    'cell-search-match': ({ data }) => data !== undefined && rules.current.searchState(data.__rowIdx, id) !== null,
    'cell-search-current': ({ data }) => data !== undefined && rules.current.searchState(data.__rowIdx, id) === 'current',
  };
  const headerParams: GridColumnHeaderParams = { dataType: column.data_type, isPrimaryKey: column.is_primary_key, foreignKey };
  return {
    colId: id,
    headerName: column.name,
    headerTooltip: `${column.name} (${column.data_type})`,
    headerComponent: GridColumnHeader,
    headerComponentParams: headerParams,
    minWidth: 80,
    valueGetter: ({ data }) => (data ? cellText(data[id] as never) : null),
    valueFormatter: ({ value, data }: ValueFormatterParams<DataGridRow, string | null>) => placeholderOf(data) ?? (value == null ? 'NULL' : value),
    cellRendererSelector: nullCellRenderer,
    cellClassRules,
    editable: ({ data }) => data !== undefined && rules.current.isCellEditable(data.__rowIdx, colIdx),
    valueSetter: ({ data, newValue }) => {
      rules.current.commitTypedCell(data.__rowIdx, colIdx, newValue ?? '');
      // The change set redraws the row; the grid must not write the text into it.
      return false;
    },
    cellEditorSelector: ({ data }) =>
      needsLargeEditor(column.data_type, data?.[id] as never)
        ? { component: 'agLargeTextCellEditor', popup: true, params: largeEditorParams }
        : { component: 'agTextCellEditor' },
  };
}

/** The row-number column (`numberWidth` wide) and one column per drawn table column (`shown`: indices in drawing order). */
export function buildColumnDefs(
  columns: readonly ColumnInfo[],
  foreignKeys: ReadonlyMap<string, ForeignKeyInfo>,
  rules: RulesRef,
  numberWidth: number,
  shown: readonly number[] = columns.map((_, index) => index),
): ColDef<DataGridRow>[] {
  return [
    rowNumberColumn<DataGridRow>(rowNumberColumnId, numberWidth, ({ data }) => (data ? rowNumberText(data, rules.current.page) : '')),
    ...shown.map((index) => dataColumn(columns[index], index, foreignKeys.get(columns[index].name), rules)),
  ];
}

export function defaultColumnDef(rules: RulesRef): ColDef<DataGridRow> {
  return {
    ...sharedDefaultColumn<DataGridRow>(() => rules.current.selectedKeys.size > 0),
    sortingOrder: ['asc', 'desc', null],
    comparator: keepOrder,
  };
}

export function rowClassRules(rules: RulesRef): RowClassRules<DataGridRow> {
  return {
    'row-inserted': ({ data }) => data?.__isInserted === true,
    'row-deleted': ({ data }) => data?.__isDeleted === true,
    'row-selected': ({ data }) => data !== undefined && rules.current.detailRow === data.__rowIdx,
    'row-multi-selected': ({ data }) => data !== undefined && rules.current.selectedKeys.has(data.__pkKey),
  };
}
