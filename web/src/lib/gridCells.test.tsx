// @vitest-environment jsdom
// The grid helpers at the edges the grids rely on: ids that only look like column ids, CR LF values
// edited through an LF-only editor, duplicate result column names, and NULL against its placeholders.
import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { CellValue } from './records';
import {
  columnId,
  columnIndexFromId,
  keepLineEndings,
  needsLargeEditor,
  newRowValues,
  nullCellRenderer,
  NullCellPill,
  rowToObject,
  shouldSuppressGridKey,
  uniqueColumnNames,
} from './gridCells';

describe('column ids', () => {
  it('map indices to ids and back', () => {
    for (const index of [0, 7, 120]) expect(columnIndexFromId(columnId(index))).toBe(index);
    expect(columnId(3)).toBe('c3');
  });

  it.each(['', 'c', 'C1', 'c-1', 'c1.5', ' c1', 'c1 ', 'x1', 'id', null, undefined])('%j is no column id', (id) => {
    expect(columnIndexFromId(id)).toBe(-1);
  });
});

describe('keepLineEndings', () => {
  it.each<[string, CellValue | undefined, string, string]>([
    ['CR LF value, LF edit', 'a\r\nb', 'a\nc\n', 'a\r\nc\r\n'],
    ['LF value', 'a\nb', 'a\nc', 'a\nc'],
    ['the edit holds a CR', 'a\r\nb', 'a\r\nc\nd', 'a\r\nc\nd'],
    ['absent value', null, 'a\nc', 'a\nc'],
    ['JSON value', { t: 'a\r\nb' }, 'a\nc', 'a\nc'],
  ])('%s', (_case, before, edited, expected) => {
    expect(keepLineEndings(before, edited)).toBe(expected);
  });
});

describe('needsLargeEditor', () => {
  it.each<[string | null, CellValue | undefined, boolean]>([
    ['varchar(255)', 'x'.repeat(81), true],
    ['varchar(255)', 'x'.repeat(80), false],
    ['varchar(255)', 'a\nb', true],
    ['varchar(255)', 'a\rb', true],
    ['jsonb', 1, true],
    ['LONGTEXT', null, true],
    ['nvarchar(max)', null, false],
    ['ntext ', null, true],
    ['xml', '', true],
    ['int', { a: 1 }, true],
    ['int', [1], true],
    ['int', null, false],
    [null, 12345, false],
  ])('%s holding %j: %s', (type, value, expected) => {
    expect(needsLargeEditor(type, value)).toBe(expected);
  });
});

describe('shouldSuppressGridKey', () => {
  it.each<[boolean, string, boolean, boolean]>([
    [false, 'Delete', true, true],
    [false, 'Backspace', true, true],
    [true, 'Delete', true, false],
    [false, 'Delete', false, true],
    [false, 'Backspace', false, false],
    [true, 'Backspace', true, false],
    [false, 'Enter', true, false],
  ])('editing %s, key %s, selection %s: %s', (editing, key, hasRowSelection, expected) => {
    expect(shouldSuppressGridKey({ editing, key, hasRowSelection })).toBe(expected);
  });
});

describe('uniqueColumnNames', () => {
  it.each<[string[], string[]]>([
    [[], []],
    [
      ['a', 'b'],
      ['a', 'b'],
    ],
    [
      ['id', 'id', 'id_2'],
      ['id', 'id_3', 'id_2'],
    ],
    [
      ['x', 'x', 'x'],
      ['x', 'x_2', 'x_3'],
    ],
    [
      ['x', 'x_2', 'x', 'x_3', 'x'],
      ['x', 'x_2', 'x_4', 'x_3', 'x_5'],
    ],
  ])('%j', (names, expected) => {
    expect(uniqueColumnNames(names)).toEqual(expected);
  });

  it('rowToObject keeps every value of repeated names, including one named __proto__', () => {
    const row = rowToObject(['id', 'id', '__proto__'], [1, 2, 'p']);
    expect(Object.entries(row)).toEqual([
      ['id', 1],
      ['id_2', 2],
      ['__proto__', 'p'],
    ]);
  });
});

it('newRowValues sends only the touched columns, an absent value as null', () => {
  const row = { values: [1, 'x', undefined as unknown as CellValue, null], touched: [false, true, true, false] };
  expect(newRowValues(row, ['id', 'name', 'note', 'created'])).toEqual({
    values: [
      ['name', 'x'],
      ['note', null],
    ],
  });
});

describe('nullCellRenderer', () => {
  it.each<[CellValue | undefined, string | null | undefined, boolean]>([
    [null, undefined, true],
    [null, '', true],
    [null, 'NULL', true],
    [undefined, null, true],
    [null, 'auto', false],
    [null, 'default', false],
    ['', '', false],
    ['NULL', 'NULL', false],
  ])('value %j shown as %j: pill %s', (value, valueFormatted, pill) => {
    expect(nullCellRenderer({ value, valueFormatted })).toEqual(pill ? { component: NullCellPill } : undefined);
  });

  it('draws the pill as text "NULL"', () => {
    const { container } = render(<NullCellPill />);
    expect(container.innerHTML).toBe('<span class="cell-null-pill">NULL</span>');
  });
});
