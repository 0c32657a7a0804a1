// What the result search looks in: each shown row as its cells' lower-cased search texts, deleted rows
// left out. The fetched cells' texts are made once per result; edited cells and added rows again.
// Invariant: the texts are `searchText` of the shown value, lower-cased, so a NULL is found as "null"
// and an edited cell is found by its new value, never by the fetched one; rows come in the order shown.
import type { CellValue } from '../../lib/records';
import { searchText } from '../../lib/values';
import type { ShownRow } from '../../grid/shownRows';
import { displayRow, type ResultEdits } from './resultEdits';

const lowerTexts = (values: readonly CellValue[]) => values.map((value) => searchText(value).toLowerCase());

export function fetchedSearchTexts(rows: readonly (readonly CellValue[])[]): string[][] {
  return rows.map(lowerTexts);
}

/**
 * Rows for the grid search matcher: `index` is the row index, `values` the lower-cased texts. They
 * come in `shownOrder` (row indices as the sorted grid shows them), or by row index when not sorted.
 */
export function resultSearchRows(
  fetchedTexts: readonly string[][],
  rows: readonly (readonly CellValue[])[],
  edits: ResultEdits,
  shownOrder: readonly number[] | null = null,
): ShownRow[] {
  const shown: ShownRow[] = [];
  const total = rows.length + edits.added.length;
  const order = shownOrder ?? Array.from({ length: total }, (_, rowIdx) => rowIdx);
  for (const rowIdx of order) {
    if (rowIdx >= total || edits.deleted.has(rowIdx)) continue;
    const inserted = rowIdx >= rows.length;
    const fresh = inserted || edits.cellEdits.has(rowIdx);
    const values = fresh ? lowerTexts(displayRow(rows, edits, rowIdx)) : fetchedTexts[rowIdx];
    shown.push({ key: String(rowIdx), index: rowIdx, values, inserted, deleted: false });
  }
  return shown;
}
