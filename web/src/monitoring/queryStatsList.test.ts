import { describe, expect, it } from 'vitest';
import type { QueryStatsEntry } from '../lib/records';
import { allUsers, cacheHitClass, formatExecTime, pageCount, shownEntries, speedClass, userOptions } from './queryStatsList';

const entry = (query: string, fields: Partial<QueryStatsEntry> = {}): QueryStatsEntry => ({
  query,
  queryid: null,
  user: '',
  calls: 1,
  total_exec_time_ms: 1,
  mean_exec_time_ms: 1,
  min_exec_time_ms: 1,
  max_exec_time_ms: 1,
  rows: 0,
  shared_blks_hit: 0,
  shared_blks_read: 0,
  cache_hit_ratio: 0,
  total_plan_time_ms: null,
  mean_plan_time_ms: null,
  ...fields,
});

describe('the query statistics list', () => {
  const entries = [
    entry('SELECT a', { user: 'bob', calls: 5, total_exec_time_ms: 10 }),
    entry('select b', { user: 'Alice', calls: 9, total_exec_time_ms: 30 }),
    entry('UPDATE c', { user: '', calls: 5, total_exec_time_ms: 20 }),
  ];
  const queries = (user: string, search: string, key: Parameters<typeof shownEntries>[3]) => shownEntries(entries, user, search, key).map((e) => e.query);

  it.each<[string, string, Parameters<typeof shownEntries>[3], string[]]>([
    [allUsers, '', 'total_exec_time_ms', ['select b', 'UPDATE c', 'SELECT a']],
    [allUsers, '', 'calls', ['select b', 'SELECT a', 'UPDATE c']],
    [allUsers, 'SELECT', 'total_exec_time_ms', ['select b', 'SELECT a']],
    [allUsers, '  ', 'total_exec_time_ms', ['select b', 'UPDATE c', 'SELECT a']],
    ['bob', '', 'total_exec_time_ms', ['SELECT a']],
  ])('user %s, search %j, by %s', (user, search, key, expected) => {
    expect(queries(user, search, key)).toEqual(expected);
  });

  it('offers the named users in code-unit order', () => {
    expect(userOptions(entries)).toEqual(['Alice', 'bob']);
  });

  it('counts pages of 50', () => {
    expect([0, 50, 51, 120].map(pageCount)).toEqual([1, 1, 2, 3]);
  });

  it.each<[number, string]>([
    [0.25, '250µs'],
    [12.34, '12.3ms'],
    [1234, '1.23s'],
    [90000, '1.5m'],
  ])('time %s reads %s', (ms, text) => {
    expect(formatExecTime(ms)).toBe(text);
  });

  it('colours by speed and cache hits at the edges', () => {
    expect([999, 1000, 4999, 5000].map(speedClass)).toEqual(['', 'qs-speed-warn', 'qs-speed-warn', 'qs-speed-slow']);
    expect([69.9, 70, 89.9, 90, 120].map(cacheHitClass)).toEqual(['qs-cache-bad', 'qs-cache-warn', 'qs-cache-warn', 'qs-cache-good', 'qs-cache-good']);
  });
});
