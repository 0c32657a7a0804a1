// Row selection by click in the result grid: Ctrl or Cmd toggles a row, Shift adds the span from the
// anchor, a plain click moves the anchor. Pure: returns the new selection.
// Invariant: rows are named by their row index (fetched rows, then added rows), not by their place
// after sorting, so a selection keeps naming the same rows whatever the order shown.
export interface RowSelection {
  rows: ReadonlySet<number>;
  anchor: number | null;
}

export const noRowSelection: RowSelection = { rows: new Set(), anchor: null };

export interface ClickModifiers {
  toggle: boolean;
  extend: boolean;
}

export function clickedSelection(selection: RowSelection, rowIdx: number, { toggle, extend }: ClickModifiers): RowSelection {
  if (toggle) {
    const rows = new Set(selection.rows);
    if (!rows.delete(rowIdx)) rows.add(rowIdx);
    return { rows, anchor: rowIdx };
  }
  if (extend && selection.anchor !== null) {
    const rows = new Set(selection.rows);
    const [from, to] = selection.anchor < rowIdx ? [selection.anchor, rowIdx] : [rowIdx, selection.anchor];
    for (let index = from; index <= to; index += 1) rows.add(index);
    return { rows, anchor: selection.anchor };
  }
  return { rows: selection.rows, anchor: rowIdx };
}
