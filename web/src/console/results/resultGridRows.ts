// The row objects the grid draws for a result: one per fetched row with its edits, then the added
// rows, each carrying its row index, its state and one field "c{j}" per column.
// Invariant: a fetched row's object is rebuilt only when its edits or its deletion mark change, so
// the grid (which compares row objects) redraws those rows alone.
import type { CellValue } from '../../lib/records';
import { columnId } from '../../lib/gridCells';
import { displayRow, type ResultEdits } from './resultEdits';

export interface ResultGridRow {
  __rowIdx: number;
  __isInserted: boolean;
  __isDeleted: boolean;
  /** Added rows only: which columns were given a value. */
  __touched?: readonly boolean[];
  [field: string]: CellValue | number | boolean | readonly boolean[] | undefined;
}

function gridRow(rowIdx: number, values: readonly CellValue[], deleted: boolean): ResultGridRow {
  const row: ResultGridRow = { __rowIdx: rowIdx, __isInserted: false, __isDeleted: deleted };
  values.forEach((value, colIdx) => {
    row[columnId(colIdx)] = value;
  });
  return row;
}

/** The fetched rows as the grid takes them, built once per result. */
export function fetchedGridRows(rows: readonly (readonly CellValue[])[]): ResultGridRow[] {
  return rows.map((values, rowIdx) => gridRow(rowIdx, values, false));
}

/** `fetched` with the edited and deleted rows replaced, then the added rows. */
export function gridRowsWithEdits(fetched: readonly ResultGridRow[], rows: readonly (readonly CellValue[])[], edits: ResultEdits): ResultGridRow[] {
  const shown = fetched.slice();
  const changed = new Set([...edits.cellEdits.keys(), ...edits.deleted]);
  for (const rowIdx of changed) {
    if (rowIdx < rows.length) shown[rowIdx] = gridRow(rowIdx, displayRow(rows, edits, rowIdx), edits.deleted.has(rowIdx));
  }
  edits.added.forEach((added, k) => {
    const rowIdx = rows.length + k;
    shown.push({ ...gridRow(rowIdx, added.values, edits.deleted.has(rowIdx)), __isInserted: true, __touched: added.touched });
  });
  return shown;
}
