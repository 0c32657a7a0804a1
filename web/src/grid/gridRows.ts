// The rows handed to the grid library: one `DataGridRow` per shown row, the new rows apart so the grid
// pins them at the top.
// Invariant: `__pkKey` is the grid's row id and the row's key in the change set; cells live in the
// fields named by `columnId` of the column's index.
import { columnId } from '../lib/gridCells';
import type { CellValue } from '../lib/records';
import type { ShownRow } from './shownRows';

export interface DataGridRow {
  __rowIdx: number;
  __pkKey: string;
  __isInserted: boolean;
  __isDeleted: boolean;
  __touched?: boolean[];
  [field: string]: CellValue | boolean[] | undefined;
}

export function toGridRow(row: ShownRow): DataGridRow {
  const gridRow: DataGridRow = {
    __rowIdx: row.index,
    __pkKey: row.key,
    __isInserted: row.inserted,
    __isDeleted: row.deleted,
  };
  if (row.touched) gridRow.__touched = row.touched;
  row.values.forEach((value, index) => {
    gridRow[columnId(index)] = value;
  });
  return gridRow;
}

/** The fetched rows for the grid's body and the new rows for its pinned top, each in shown order. */
export function splitGridRows(rows: readonly ShownRow[]): { body: DataGridRow[]; pinned: DataGridRow[] } {
  const body: DataGridRow[] = [];
  const pinned: DataGridRow[] = [];
  for (const row of rows) (row.inserted ? pinned : body).push(toGridRow(row));
  return { body, pinned };
}
