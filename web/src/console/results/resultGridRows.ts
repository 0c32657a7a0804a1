// The row objects the grid draws for a result: one per fetched row with its edits, then the added
// rows, each carrying its row index, its state and its values in column order.
// Invariants: a fetched row's object is rebuilt only when its edits or its deletion mark change, so
// the grid (which compares row objects) redraws those rows alone; an unedited row shares the
// result's own value list, so a long result costs one small object per row and no copy.
import type { CellValue } from '../../lib/records';
import { displayRow, type ResultEdits } from './resultEdits';

export interface ResultGridRow {
  __rowIdx: number;
  __isInserted: boolean;
  __isDeleted: boolean;
  /** Added rows only: which columns were given a value. */
  __touched?: readonly boolean[];
  /** The cell values, one per result column. */
  values: readonly CellValue[];
}

function gridRow(rowIdx: number, values: readonly CellValue[], deleted: boolean): ResultGridRow {
  return { __rowIdx: rowIdx, __isInserted: false, __isDeleted: deleted, values };
}

/** The fetched rows as the grid takes them, built once per result. */
export function fetchedGridRows(rows: readonly (readonly CellValue[])[]): ResultGridRow[] {
  const built = new Array<ResultGridRow>(rows.length);
  for (let rowIdx = 0; rowIdx < rows.length; rowIdx += 1) built[rowIdx] = gridRow(rowIdx, rows[rowIdx], false);
  return built;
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
