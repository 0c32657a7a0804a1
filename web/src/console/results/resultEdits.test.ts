// The result grid's pending edits: recording, the pending count and the change set saved from them.
import { describe, expect, it } from 'vitest';
import type { CellValue } from '../../lib/records';
import { buildResultChanges, noEdits, pendingCount, recordEdit, toggledDeleted, withAddedRow, withDeleted, type ResultEdits } from './resultEdits';

// Result columns in another order than the table's key: (name, b, a) with key (a, b).
const names = ['name', 'b', 'a', 'meta'];
const rows: CellValue[][] = [
  ['ann', 10, 1, { k: 1 }],
  ['bob', 20, 2, null],
  ['cy', 30, 3, null],
];
const target = { connection_id: 'c1', database: 'main', schema: 'main', table: 't', columns: names, keyColumns: ['a', 'b'] };
const edit = (edits: ResultEdits, rowIdx: number, colIdx: number, value: CellValue) => recordEdit(rows, edits, rowIdx, colIdx, value);

describe('recordEdit', () => {
  it.each<[string, CellValue, boolean]>([
    ['a new text', 'anne', true],
    ['the fetched text again', 'ann', false],
  ])('on a text cell: %s', (_case, value, kept) => {
    expect(edit(noEdits, 0, 0, value).cellEdits.has(0)).toBe(kept);
  });

  it.each<[string, CellValue, boolean]>([
    ['an object with the same JSON', { k: 1 }, false],
    ['a JSON text of the same object', '{"k":1}', true],
    ['an object with other JSON', { k: 2 }, true],
  ])('on an object cell: %s', (_case, value, kept) => {
    expect(edit(noEdits, 0, 3, value).cellEdits.has(0)).toBe(kept);
  });

  it('removes an edit set back to the fetched value, and the row entry with its last edit', () => {
    const twice = edit(edit(noEdits, 1, 0, 'x'), 1, 3, 5);
    const back = edit(edit(twice, 1, 0, 'bob'), 1, 3, null);
    expect([twice.cellEdits.get(1)?.size, back.cellEdits.size]).toEqual([2, 0]);
  });

  it('sets an added row value and marks it touched', () => {
    const added = edit(withAddedRow(noEdits, 4), 3, 2, 7);
    expect(added.added[0].values).toEqual([null, null, 7, null]);
    expect(added.added[0].touched).toEqual([false, false, true, false]);
  });
});

describe('pendingCount and buildResultChanges', () => {
  it('counts and sends edits, new rows and deletions; deleted rows send only their delete, deleted new rows nothing', () => {
    let edits = edit(noEdits, 0, 0, 'anne');
    edits = edit(edits, 0, 3, null);
    edits = edit(edits, 1, 0, 'bobby');
    edits = withAddedRow(edits, 4);
    edits = edit(edits, 3, 0, 'dee');
    edits = withAddedRow(edits, 4, ['eve', 50, 5, null]);
    edits = withAddedRow(edits, 4);
    edits = withDeleted(edits, [1, 5]);
    expect(pendingCount(rows.length, edits)).toBe(5);

    const changes = buildResultChanges(target, rows, edits);
    expect(changes).toEqual({
      connection_id: 'c1',
      database: 'main',
      schema: 'main',
      table: 't',
      updates: [
        {
          row_index: 0,
          column_name: 'name',
          old_value: 'ann',
          new_value: 'anne',
          primary_key_values: [
            ['a', 1],
            ['b', 10],
          ],
        },
        {
          row_index: 0,
          column_name: 'meta',
          old_value: { k: 1 },
          new_value: null,
          primary_key_values: [
            ['a', 1],
            ['b', 10],
          ],
        },
      ],
      inserts: [
        { values: [['name', 'dee']] },
        {
          values: [
            ['name', 'eve'],
            ['b', 50],
            ['a', 5],
          ],
        },
      ],
      deletes: [
        {
          primary_key_values: [
            ['a', 2],
            ['b', 20],
          ],
        },
      ],
    });
  });

  it('sends the key cells of a row last, each found by the key as the earlier key cells left it', () => {
    let edits = edit(noEdits, 1, 2, 9);
    edits = edit(edits, 1, 0, 'bobby');
    edits = edit(edits, 1, 1, 99);
    const sent = buildResultChanges(target, rows, edits).updates.map(({ column_name, new_value, primary_key_values }) => [
      column_name,
      new_value,
      primary_key_values,
    ]);
    expect(sent).toEqual([
      [
        'name',
        'bobby',
        [
          ['a', 2],
          ['b', 20],
        ],
      ],
      [
        'b',
        99,
        [
          ['a', 2],
          ['b', 20],
        ],
      ],
      [
        'a',
        9,
        [
          ['a', 2],
          ['b', 99],
        ],
      ],
    ]);
  });

  it('an untouched new row is sent with no values; a toggled delete is undone', () => {
    const edits = toggledDeleted(toggledDeleted(withAddedRow(noEdits, 4), 2), 2);
    expect(pendingCount(rows.length, edits)).toBe(1);
    expect(buildResultChanges(target, rows, edits)).toMatchObject({ updates: [], inserts: [{ values: [] }], deletes: [] });
  });
});
