import { describe, expect, it } from 'vitest';
import type { ColumnInfo } from '../lib/records';
import { refreshLabel } from './refreshInterval';
import { pageCount, pageSize, pageSummary, primaryKeyFirst, requestKey, shouldCount, shownTotal, type KnownTotal, type PageRequest } from './paging';

const plain = requestKey('items', [], null);
const sorted = requestKey('items', [{ column: 'name', direction: 'desc' }], null);
const filtered = requestKey('items', [], '"name" = \'x\'');

describe('the count decision', () => {
  const known: KnownTotal = { key: plain, total: 120 };
  const cases: [string, KnownTotal | null, PageRequest | null, string, number, boolean][] = [
    ['first load of the grid', null, null, plain, 0, true],
    ['next page of the same table, sort and filter', known, { key: plain, page: 0 }, plain, 1, false],
    ['last page straight from the first', known, { key: plain, page: 0 }, plain, 2, false],
    ['back to the first page', known, { key: plain, page: 2 }, plain, 0, false],
    ['the same page again (refresh, save, structure change)', known, { key: plain, page: 1 }, plain, 1, true],
    ['a new sort', known, { key: plain, page: 1 }, sorted, 0, true],
    ['a new filter', known, { key: plain, page: 1 }, filtered, 0, true],
    ['a total known for another key only', { key: sorted, total: 120 }, { key: plain, page: 0 }, plain, 1, true],
    ['no previous request though a total is known', known, null, plain, 1, true],
  ];
  it.each(cases)('%s', (_name, knownTotal, previous, key, page, expected) => {
    expect(shouldCount(knownTotal, previous, key, page)).toBe(expected);
  });

  it('keys differ by table, sort and filter, and a missing filter equals null', () => {
    expect(new Set([plain, sorted, filtered, requestKey('other', [], null)]).size).toBe(4);
    expect(requestKey('items', [], null)).toBe(JSON.stringify(['items', [], null]));
  });
});

describe('the shown total', () => {
  const known: KnownTotal = { key: plain, total: 120 };
  const cases: [string, number, KnownTotal | null, number, number, number][] = [
    ['a counted answer is taken as it is, even below the known total', 90, known, 0, 50, 90],
    ['a counted empty table', 0, null, 0, 0, 0],
    ['uncounted page 2 inside the known total keeps it', -1, known, 1, 50, 120],
    ['uncounted full page reaching past the known total adds one', -1, known, 2, 50, 151],
    ['uncounted short last page', -1, known, 2, 20, 120],
    ['uncounted with the known total of another key', -1, { key: sorted, total: 500 }, 1, 10, 60],
    ['uncounted with nothing known, full page', -1, null, 0, 50, 51],
    ['uncounted full page ending exactly at the counted total adds nothing', -1, { key: plain, total: 500 }, 9, 50, 500],
    ['uncounted short page inside the known total: the table shrank to its end', -1, known, 1, 30, 80],
    ['uncounted empty page after an estimate ends the table at its start', -1, { key: plain, total: 501 }, 10, 0, 500],
    ['uncounted empty page past a smaller known total keeps it', -1, known, 10, 0, 120],
  ];
  it.each(cases)('%s', (_name, answered, knownTotal, page, received, expected) => {
    expect(shownTotal(answered, knownTotal, plain, page, received)).toBe(expected);
  });

  // Counted on the first page, then straight to the last: no page after it is promised.
  it.each([500, 499, 451])('a counted table of %i rows ends on its last page', (rows) => {
    const counted: KnownTotal = { key: plain, total: shownTotal(rows, null, plain, 0, pageSize) };
    const last = pageCount(counted.total) - 1;
    const total = shownTotal(-1, counted, plain, last, rows - last * pageSize);
    expect(total).toBe(rows);
    expect(pageCount(total) - 1).toBe(last);
  });
});

describe('the pagination texts', () => {
  const cases: [number, number, number, string, number][] = [
    [120, 0, 50, '120 rows · Showing 1 - 50', 3],
    [120, 2, 20, '120 rows · Showing 101 - 120', 3],
    [1234, 1, 50, '1,234 rows · Showing 51 - 100', 25],
    [50, 0, 50, '50 rows', 1],
    [51, 1, 1, '51 rows · Showing 51 - 51', 2],
    [0, 0, 0, '0 rows', 0],
  ];
  it.each(cases)('%i rows on page %i with %i received', (total, page, received, summary, pages) => {
    expect(pageSummary(total, page, received, 'en-US')).toBe(summary);
    expect(pageCount(total)).toBe(pages);
  });
});

describe('primary-key columns first', () => {
  const column = (name: string, key = false): ColumnInfo => ({
    name,
    data_type: 'TEXT',
    is_nullable: true,
    is_primary_key: key,
    default_value: null,
    ordinal_position: 0,
    is_auto_generated: false,
  });
  // Each cell holds its column's name, so a moved cell shows where it went.
  const cases: [string, ColumnInfo[], string[]][] = [
    ['key in the middle moves to the front', [column('a'), column('id', true), column('b')], ['id', 'a', 'b']],
    ['two keys keep their returned order', [column('x'), column('k2', true), column('k1', true)], ['k2', 'k1', 'x']],
    ['no key keeps the order', [column('a'), column('b')], ['a', 'b']],
  ];
  it.each(cases)('%s', (_name, columns, names) => {
    const rows = [columns.map((c) => `${c.name}1`), columns.map((c) => `${c.name}2`)];
    const result = primaryKeyFirst(columns, rows);
    expect(result.columns.map((c) => c.name)).toEqual(names);
    expect(result.rows).toEqual([names.map((n) => `${n}1`), names.map((n) => `${n}2`)]);
  });
});

describe('the auto-refresh labels', () => {
  it.each([
    [0, 'Off'],
    [5, '5s'],
    [30, '30s'],
    [60, '1m'],
    [300, '5m'],
  ])('%i seconds read %s', (seconds, label) => {
    expect(refreshLabel(seconds)).toBe(label);
  });
});
