// The partitions panel's rows from a schema listing: shares, the two warnings, filter, sort and the
// number formats.
import { describe, expect, it } from 'vitest';
import type { TableInfo } from '../../lib/records';
import { filterPartitions, formatPartitionBytes, formatRowEstimate, formatShare, nextSort, partitionRows, sortPartitions, summarise } from './partitionRows';

const mb = 1024 ** 2;

const table = (name: string, fields: Partial<TableInfo> = {}): TableInfo => ({ name, schema: 'public', table_type: 'BASE TABLE', ...fields });
const part = (name: string, fields: Partial<TableInfo> = {}) => table(name, { parent_table: 'public.events', ...fields });

describe('partition rows', () => {
  it('lists the direct partitions with shares of the bytes; a partition with partitions of its own is sub-partitioned', () => {
    const listing = [
      table('events', { partition_strategy: 'range' }),
      part('e1', { total_bytes: 30, row_count_estimate: 3, partition_bound: 'FOR VALUES FROM (1) TO (10)' }),
      part('e2', { total_bytes: 10, partition_strategy: 'list' }),
      table('e2a', { parent_table: 'public.e2', total_bytes: 10 }),
      table('other', { parent_table: 'other.events', total_bytes: 1000 }),
    ];
    const rows = partitionRows(listing, 'public', 'events');
    expect(rows.map(({ name, bound, rows: count, bytes, share, subPartitioned }) => [name, bound, count, bytes, share, subPartitioned])).toEqual([
      ['e1', 'FOR VALUES FROM (1) TO (10)', 3, 30, 75, false],
      ['e2', null, 0, 10, 25, true],
    ]);
  });

  it('takes the shares from the row estimates where no partition reports a size, else 0', () => {
    const byRows = partitionRows([part('a', { row_count_estimate: 1 }), part('b', { row_count_estimate: 3 })], 'public', 'events');
    expect(byRows.map((row) => row.share)).toEqual([25, 75]);
    expect(partitionRows([part('a'), part('b')], 'public', 'events').map((row) => row.share)).toEqual([0, 0]);
  });

  it.each([
    ['four of 10, 10, 10 and 60 MB: the 60 MB one is 6 times the median', [10, 10, 10, 60], 'd'],
    ['two only: never skewed', [1, 100], null],
    ['three where the largest is under five times the median', [10, 10, 49], null],
  ])('skew: %s', (_case, sizes, largest) => {
    const rows = partitionRows(
      sizes.map((size, at) => part('abcd'[at], { total_bytes: size * mb })),
      'public',
      'events',
    );
    const summary = summarise(rows);
    expect(summary.skewed ? summary.largest?.name : null).toBe(largest);
  });

  it('warns about a default partition only while it holds rows', () => {
    const empty = summarise(partitionRows([part('a', { total_bytes: 5 }), part('rest', { is_default_partition: true })], 'public', 'events'));
    expect(empty.defaultWithRows).toBeNull();
    const rows = partitionRows([part('a', { total_bytes: 5 }), part('rest', { is_default_partition: true, row_count_estimate: 7 })], 'public', 'events');
    expect(summarise(rows).defaultWithRows?.name).toBe('rest');
    expect(rows.map((row) => row.warning)).toEqual([false, true]);
    expect(summarise(rows).greatestBytes).toBe(5);
    expect(summarise([]).greatestBytes).toBe(1);
  });
});

describe('filtering and sorting', () => {
  const rows = partitionRows(
    [
      part('b_2024', { total_bytes: 20, row_count_estimate: 2, partition_bound: "FOR VALUES IN ('x')" }),
      part('a_2023', { total_bytes: 30, row_count_estimate: 1, partition_bound: "FOR VALUES IN ('Y')" }),
      part('c_2025', { total_bytes: 20, row_count_estimate: 3 }),
    ],
    'public',
    'events',
  );
  const names = (list: typeof rows) => list.map((row) => row.name);

  it('matches the trimmed, lower-cased filter in the name or the bound', () => {
    expect(names(filterPartitions(rows, "  ('Y "))).toEqual(['a_2023']);
    expect(names(filterPartitions(rows, '202'))).toEqual(['b_2024', 'a_2023', 'c_2025']);
    expect(names(filterPartitions(rows, 'zzz'))).toEqual([]);
  });

  it('sorts a copy, ties in listing order, and reverses on the current header', () => {
    expect(names(sortPartitions(rows, 'bytes', 'desc'))).toEqual(['a_2023', 'b_2024', 'c_2025']);
    expect(names(sortPartitions(rows, 'bytes', 'asc'))).toEqual(['b_2024', 'c_2025', 'a_2023']);
    expect(names(sortPartitions(rows, 'name', 'asc'))).toEqual(['a_2023', 'b_2024', 'c_2025']);
    expect(names(sortPartitions(rows, 'bound', 'asc'))).toEqual(['c_2025', 'b_2024', 'a_2023']);
    expect(names(rows)).toEqual(['b_2024', 'a_2023', 'c_2025']);
    const first = nextSort({ key: 'bytes', direction: 'desc' }, 'bytes');
    expect(first).toEqual({ key: 'bytes', direction: 'asc' });
    expect(nextSort(first, 'name')).toEqual({ key: 'name', direction: 'asc' });
    expect(nextSort(first, 'pct')).toEqual({ key: 'pct', direction: 'desc' });
  });
});

describe('number formats', () => {
  it.each([
    [0, '—'],
    [-5, '—'],
    [512, '512 B'],
    [1536, '1.5 KB'],
    [10 * 1024, '10 KB'],
    [60 * mb, '60 MB'],
    [3 * 1024 ** 5, '3072 TB'],
  ])('%d bytes show as %s', (bytes, text) => {
    expect(formatPartitionBytes(bytes)).toBe(text);
  });

  it('shows row estimates and shares', () => {
    expect([formatRowEstimate(null), formatRowEstimate(-1), formatRowEstimate(0), formatRowEstimate(1234)]).toEqual(['—', '—', '0', (1234).toLocaleString()]);
    expect([formatShare(0), formatShare(9.94), formatShare(10), formatShare(66.666)]).toEqual(['0.0%', '9.9%', '10%', '67%']);
  });
});
