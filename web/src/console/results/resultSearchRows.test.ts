// What the result search finds: shown values (edits and new rows included), NULL as "null", deleted
// rows never, matches row by row and left to right.
import { describe, expect, it } from 'vitest';
import { searchMatches } from '../../grid/rowTools/searchMatches';
import type { CellValue } from '../../lib/records';
import { noEdits, recordEdit, withAddedRow, withDeleted } from './resultEdits';
import { fetchedSearchTexts, resultSearchRows } from './resultSearchRows';

const rows: CellValue[][] = [
  ['Alpha', null, { tag: 'ALPHA' }],
  ['beta', 2, null],
  ['gamma', 3, 'alphabet'],
];
let edits = recordEdit(rows, noEdits, 1, 0, 'ALPHAbeta');
edits = recordEdit(rows, edits, 0, 0, 'omega');
edits = withAddedRow(edits, 3, ['new alpha', null, null]);
edits = withDeleted(edits, [2]);

const found = (text: string, shownOrder: number[] | null = null) =>
  searchMatches(resultSearchRows(fetchedSearchTexts(rows), rows, edits, shownOrder), [0, 1, 2], text).map(({ rowIndex, colId }) => `${rowIndex}:${colId}`);

describe('resultSearchRows with the grid matcher', () => {
  it.each([
    ['alpha', ['0:c2', '1:c0', '3:c0']],
    ['NULL', ['0:c1', '1:c2', '3:c1', '3:c2']],
    ['omega', ['0:c0']],
    ['gamma', []],
  ])('%s', (text, matches) => {
    expect(found(text)).toEqual(matches);
  });

  it('goes through sorted rows in the order shown', () => {
    expect(found('alpha', [3, 2, 1, 0])).toEqual(['3:c0', '1:c0', '0:c2']);
  });
});
