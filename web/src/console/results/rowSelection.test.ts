// Row selection by click: toggling, spans from the anchor in either direction, plain clicks.
import { describe, expect, it } from 'vitest';
import { clickedSelection, noRowSelection, type ClickModifiers, type RowSelection } from './rowSelection';

const plain: ClickModifiers = { toggle: false, extend: false };
const ctrl: ClickModifiers = { toggle: true, extend: false };
const shift: ClickModifiers = { toggle: false, extend: true };

function clicks(steps: [number, ClickModifiers][]): RowSelection {
  return steps.reduce((selection, [rowIdx, modifiers]) => clickedSelection(selection, rowIdx, modifiers), noRowSelection);
}

describe('clickedSelection', () => {
  it.each<[string, [number, ClickModifiers][], number[], number | null]>([
    ['a plain click only moves the anchor', [[4, plain]], [], 4],
    ['Ctrl toggles rows in and out', [[2, ctrl], [5, ctrl], [2, ctrl]], [5], 2],
    ['Shift adds the span down from the anchor', [[2, plain], [5, shift]], [2, 3, 4, 5], 2],
    ['Shift adds the span up from the anchor, keeping the selection', [[9, ctrl], [6, plain], [4, shift]], [4, 5, 6, 9], 6],
    ['Shift without an anchor only sets it', [[3, shift]], [], 3],
  ])('%s', (_case, steps, selected, anchor) => {
    const selection = clicks(steps);
    expect([[...selection.rows].sort((a, b) => a - b), selection.anchor]).toEqual([selected, anchor]);
  });
});
