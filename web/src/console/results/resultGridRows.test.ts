// The grid's row objects for a result: fetched rows share the result's value lists, and edits,
// deletions and added rows replace or extend exactly the rows they touch.
import { describe, expect, it } from 'vitest';
import type { CellValue } from '../../lib/records';
import { firstStepRows, firstScreenRows } from './firstRows';
import { noEdits, recordEdit, withAddedRow, withDeleted } from './resultEdits';
import { fetchedGridRows, gridRowsWithEdits } from './resultGridRows';

const rows: CellValue[][] = [
  [1, 'ann'],
  [2, null],
  [3, 'cy'],
];

describe('result grid rows', () => {
  it('gives each fetched row its index and the result row itself as its values', () => {
    const built = fetchedGridRows(rows);
    expect(built.map((row) => [row.__rowIdx, row.__isInserted, row.__isDeleted])).toEqual([
      [0, false, false],
      [1, false, false],
      [2, false, false],
    ]);
    expect(built.every((row, rowIdx) => row.values === rows[rowIdx])).toBe(true);
  });

  it('replaces only the edited and deleted rows, and adds the new rows after the fetched ones', () => {
    const fetched = fetchedGridRows(rows);
    const edits = withAddedRow(withDeleted(recordEdit(rows, noEdits, 1, 1, 'bob'), [2]), 2);
    const shown = gridRowsWithEdits(fetched, rows, edits);
    expect(shown[0]).toBe(fetched[0]);
    expect(shown.slice(1).map((row) => [row.__rowIdx, row.__isInserted, row.__isDeleted, row.values])).toEqual([
      [1, false, false, [2, 'bob']],
      [2, false, true, [3, 'cy']],
      [3, true, false, [null, null]],
    ]);
    expect(rows[1]).toEqual([2, null]);
  });

  it.each([
    ['a short result, whole', 3, 3],
    ['a result of one screen, whole', firstScreenRows, firstScreenRows],
    ['a long result, its first screen', firstScreenRows + 1, firstScreenRows],
  ])('gives the grid first %s', (_case, count, first) => {
    const long = Array.from({ length: count }, (_, rowIdx) => rowIdx);
    expect(firstStepRows(long)).toEqual(long.slice(0, first));
  });
});
