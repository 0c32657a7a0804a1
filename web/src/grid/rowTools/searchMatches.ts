// The cells of the shown rows that hold the in-page search text.
// Invariant: matches come row by row (fetched rows, then new rows) and within a row in visible
// column order, so "next" walks the page the way it is read.
import { columnId } from '../../lib/gridCells';
import { searchText } from '../../lib/values';
import type { ShownRow } from '../shownRows';

export interface SearchMatch {
  /** The row's position among the shown rows. */
  rowIndex: number;
  /** The grid column id of the matching cell. */
  colId: string;
}

export function searchMatches(rows: readonly ShownRow[], visibleColumns: readonly number[], text: string): SearchMatch[] {
  if (text === '') return [];
  const needle = text.toLowerCase();
  const matches: SearchMatch[] = [];
  for (const row of rows) {
    for (const colIdx of visibleColumns) {
      if (searchText(row.values[colIdx]).toLowerCase().includes(needle)) {
        matches.push({ rowIndex: row.index, colId: columnId(colIdx) });
      }
    }
  }
  return matches;
}
