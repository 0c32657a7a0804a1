// Row selection by click in the result grid: Ctrl or Cmd toggles a row, Shift adds the rows shown
// between the anchor and the clicked row, a plain click moves the anchor. Pure: returns the new selection.
// Invariant: rows are named by their row index (fetched rows, then added rows), not by their place
// after sorting, so a selection keeps naming the same rows whatever the order shown; only a Shift
// span is read from the order shown, since that is what the user sees between the two clicks.
export interface RowSelection {
  rows: ReadonlySet<number>;
  anchor: number | null;
}

export const noRowSelection: RowSelection = { rows: new Set(), anchor: null };

export interface ClickModifiers {
  toggle: boolean;
  extend: boolean;
}

/** The row indices shown from row `from` to row `to`, both included. */
export type ShownSpan = (from: number, to: number) => Iterable<number>;

/** The span in row-index order: the order shown while the rows are not sorted. */
export function indexSpan(from: number, to: number): number[] {
  const [low, high] = from < to ? [from, to] : [to, from];
  return Array.from({ length: high - low + 1 }, (_, offset) => low + offset);
}

export function clickedSelection(selection: RowSelection, rowIdx: number, { toggle, extend }: ClickModifiers, shownSpan: ShownSpan = indexSpan): RowSelection {
  if (toggle) {
    const rows = new Set(selection.rows);
    if (!rows.delete(rowIdx)) rows.add(rowIdx);
    return { rows, anchor: rowIdx };
  }
  if (extend && selection.anchor !== null) {
    const rows = new Set(selection.rows);
    for (const index of shownSpan(selection.anchor, rowIdx)) rows.add(index);
    return { rows, anchor: selection.anchor };
  }
  return { rows: selection.rows, anchor: rowIdx };
}
