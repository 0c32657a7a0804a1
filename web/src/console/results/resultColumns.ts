// The grid's columns for a query result: the row number, then one column per result column with its
// header, shown text, order, cell classes and editor, and the defaults every column shares.
// Invariant: the definitions read the changing view state (editability, saving, edits, search,
// selection) through `rules.current` when the grid asks, so they are rebuilt only when the columns
// or their table metadata change.
import type { CellClassRules, ColDef, ValueFormatterParams } from 'ag-grid-community';
import { rowNumberColumn, sharedDefaultColumn } from '../../grid/gridDefaults';
import { columnId, largeEditorParams, needsLargeEditor, nullCellRenderer } from '../../lib/gridCells';
import type { CellValue, ColumnInfo, ForeignKeyInfo } from '../../lib/records';
import { cellText, compareCellValues, isNumericType } from '../../lib/values';
import { ResultColumnHeader, type ResultColumnHeaderParams } from './ResultColumnHeader';
import type { ResultGridRow } from './resultGridRows';

export const rowNumberColumnId = '__rownum';

/** What the cells ask of the view each time they are drawn or edited. */
export interface ResultCellRules {
  editable: boolean;
  saving: boolean;
  isCellModified(rowIdx: number, colIdx: number): boolean;
  searchState(rowIdx: number, colId: string): 'current' | 'match' | null;
  commitTypedCell(rowIdx: number, colIdx: number, text: string | null | undefined): void;
  hasRowSelection: boolean;
}

export interface ResultRulesRef {
  current: ResultCellRules;
}

/** "auto" or "default" for an untouched, still empty cell of an added row; otherwise null. */
export function placeholderFor(row: ResultGridRow | undefined, colIdx: number, column: ColumnInfo): 'auto' | 'default' | null {
  if (!row?.__isInserted || row.__touched?.[colIdx] || row.values[colIdx] != null) return null;
  if (column.is_auto_generated) return 'auto';
  return column.default_value !== null ? 'default' : null;
}

export function rowNumberText(row: ResultGridRow, displayIndex: number | null): string {
  if (row.__isDeleted) return '−';
  if (row.__isInserted) return '+';
  return String((displayIndex ?? 0) + 1);
}

const raw = (row: ResultGridRow | undefined, colIdx: number): CellValue | undefined => row?.values[colIdx];

function dataColumn(name: string, colIdx: number, column: ColumnInfo, header: ResultColumnHeaderParams | null, rules: ResultRulesRef): ColDef<ResultGridRow> {
  const id = columnId(colIdx);
  const numeric = isNumericType(column.data_type);
  const cellClassRules: CellClassRules<ResultGridRow> = {
    'cell-null': ({ data }) => data !== undefined && raw(data, colIdx) == null && placeholderFor(data, colIdx, column) === null,
    'cell-modified': ({ data }) => data !== undefined && !data.__isInserted && rules.current.isCellModified(data.__rowIdx, colIdx),
    'cell-inserted': ({ data }) => data?.__isInserted === true,
    'cell-auto': ({ data }) => placeholderFor(data, colIdx, column) !== null,
    'cell-search-match': ({ data }) => data !== undefined && rules.current.searchState(data.__rowIdx, id) !== null,
    'cell-search-current': ({ data }) => data !== undefined && rules.current.searchState(data.__rowIdx, id) === 'current',
  };
  return {
    colId: id,
    headerName: name,
    headerTooltip: `${name} (${column.data_type})`,
    ...(header ? { headerComponent: ResultColumnHeader, headerComponentParams: header } : {}),
    minWidth: 80,
    valueGetter: ({ data }) => cellText(raw(data, colIdx)),
    valueFormatter: ({ value, data }: ValueFormatterParams<ResultGridRow, string | null>) =>
      placeholderFor(data, colIdx, column) ?? (value == null ? 'NULL' : value),
    comparator: (_a, _b, nodeA, nodeB) => compareCellValues(raw(nodeA.data, colIdx), raw(nodeB.data, colIdx), numeric),
    cellRendererSelector: nullCellRenderer,
    cellClassRules,
    editable: ({ data }) => {
      const { editable, saving } = rules.current;
      if (!data || !editable || saving || data.__isDeleted) return false;
      return !(data.__isInserted && column.is_auto_generated && raw(data, colIdx) == null);
    },
    valueSetter: ({ data, newValue }) => {
      rules.current.commitTypedCell(data.__rowIdx, colIdx, newValue);
      // The edit state redraws the row; the grid must not write the text into it.
      return false;
    },
    cellEditorSelector: ({ data }) =>
      needsLargeEditor(column.data_type, raw(data, colIdx))
        ? { component: 'agLargeTextCellEditor', popup: true, params: largeEditorParams }
        : { component: 'agTextCellEditor' },
  };
}

/**
 * The row-number column (`numberWidth` wide) and one column per result column. `tableLoaded` gives every column the header
 * with its type and keys; `columnInfo` holds the table column (or a default record) per result column.
 */
export function resultColumnDefs(
  names: readonly string[],
  columnInfo: readonly ColumnInfo[],
  foreignKeys: ReadonlyMap<string, ForeignKeyInfo>,
  tableLoaded: boolean,
  rules: ResultRulesRef,
  numberWidth: number,
): ColDef<ResultGridRow>[] {
  return [
    rowNumberColumn<ResultGridRow>(rowNumberColumnId, numberWidth, ({ data, node }) => (data ? rowNumberText(data, node?.rowIndex ?? null) : '')),
    ...names.map((name, colIdx) => {
      const column = columnInfo[colIdx];
      const header = tableLoaded ? { dataType: column.data_type, isPrimaryKey: column.is_primary_key, foreignKey: foreignKeys.get(name) } : null;
      return dataColumn(name, colIdx, column, header, rules);
    }),
  ];
}

export function resultDefaultColumn(rules: ResultRulesRef): ColDef<ResultGridRow> {
  return sharedDefaultColumn<ResultGridRow>(() => rules.current.hasRowSelection);
}

export function resultRowClass(selected: ReadonlySet<number>, row: ResultGridRow | undefined): string {
  if (!row) return '';
  const classes: string[] = [];
  if (selected.has(row.__rowIdx)) classes.push('row-multi-selected');
  if (row.__isInserted) classes.push('row-inserted');
  if (row.__isDeleted) classes.push('row-deleted');
  return classes.join(' ');
}
