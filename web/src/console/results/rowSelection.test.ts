// Row selection by click: toggling, spans from the anchor in either direction, plain clicks.
import { describe, expect, it } from 'vitest';
import { clickedSelection, noRowSelection, type ClickModifiers, type RowSelection, type ShownSpan } from './rowSelection';

const plain: ClickModifiers = { toggle: false, extend: false };
const ctrl: ClickModifiers = { toggle: true, extend: false };
const shift: ClickModifiers = { toggle: false, extend: true };

function clicks(steps: [number, ClickModifiers][], shownSpan?: ShownSpan): RowSelection {
  return steps.reduce((selection, [rowIdx, modifiers]) => clickedSelection(selection, rowIdx, modifiers, shownSpan), noRowSelection);
}

// Rows shown sorted: row 4 first, then 0, 3, 1, 2.
const sortedOrder = [4, 0, 3, 1, 2];
const sortedSpan: ShownSpan = (from, to) => {
  const [a, b] = [sortedOrder.indexOf(from), sortedOrder.indexOf(to)];
  return sortedOrder.slice(Math.min(a, b), Math.max(a, b) + 1);
};

describe('clickedSelection', () => {
  it.each<[string, [number, ClickModifiers][], number[], number | null]>([
    ['a plain click only moves the anchor', [[4, plain]], [], 4],
    [
      'Ctrl toggles rows in and out',
      [
        [2, ctrl],
        [5, ctrl],
        [2, ctrl],
      ],
      [5],
      2,
    ],
    [
      'Shift adds the span down from the anchor',
      [
        [2, plain],
        [5, shift],
      ],
      [2, 3, 4, 5],
      2,
    ],
    [
      'Shift adds the span up from the anchor, keeping the selection',
      [
        [9, ctrl],
        [6, plain],
        [4, shift],
      ],
      [4, 5, 6, 9],
      6,
    ],
    ['Shift without an anchor only sets it', [[3, shift]], [], 3],
  ])('%s', (_case, steps, selected, anchor) => {
    const selection = clicks(steps);
    expect([[...selection.rows].sort((a, b) => a - b), selection.anchor]).toEqual([selected, anchor]);
  });

  it.each<[string, [number, ClickModifiers][], number[]]>([
    [
      'down the shown order',
      [
        [0, plain],
        [1, shift],
      ],
      [0, 1, 3],
    ],
    [
      'up the shown order',
      [
        [2, plain],
        [3, shift],
      ],
      [1, 2, 3],
    ],
  ])('on sorted rows, Shift adds the rows shown between the clicks: %s', (_case, steps, selected) => {
    expect([...clicks(steps, sortedSpan).rows].sort((a, b) => a - b)).toEqual(selected);
  });
});
