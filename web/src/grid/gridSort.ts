// Reads the server sort from the grid's column state and writes a sort list back into the headers.
// Invariant: the list is in sort-priority order and names columns by name, as `fetch_rows` takes it.
import type { GridApi } from 'ag-grid-community';
import { columnId, columnIndexFromId } from '../lib/gridCells';
import type { ColumnInfo, SortSpec } from '../lib/records';

export function sortFromGrid(api: GridApi, columns: readonly ColumnInfo[]): SortSpec[] {
  return api
    .getColumnState()
    .filter((state) => state.sort === 'asc' || state.sort === 'desc')
    .sort((a, b) => (a.sortIndex ?? 0) - (b.sortIndex ?? 0))
    .flatMap((state) => {
      const column = columns[columnIndexFromId(state.colId)];
      return column ? [{ column: column.name, direction: state.sort as SortSpec['direction'] }] : [];
    });
}

/** Puts `sort` into the headers, every other column unsorted. */
export function showSortInGrid(api: GridApi, columns: readonly ColumnInfo[], sort: readonly SortSpec[]): void {
  const state = sort.flatMap((spec, sortIndex) => {
    const index = columns.findIndex((column) => column.name === spec.column);
    return index < 0 ? [] : [{ colId: columnId(index), sort: spec.direction, sortIndex }];
  });
  api.applyColumnState({ state, defaultState: { sort: null } });
}
