import { describe, expect, it } from 'vitest';
import type { LockInfo, SessionInfo } from '../lib/records';
import { filterLocks, filterSessions, sortLocks } from './activityLists';

const session = (pid: string, fields: Partial<SessionInfo> = {}): SessionInfo => ({
  pid,
  user: 'app',
  database: 'shop',
  state: 'idle',
  query: '',
  duration_ms: null,
  client_addr: '',
  query_start: null,
  query_id: null,
  ...fields,
});

const lock = (pid: number, fields: Partial<LockInfo> = {}): LockInfo => ({
  pid,
  locktype: 'relation',
  database: 'shop',
  relation: 'orders',
  mode: 'AccessShareLock',
  granted: true,
  query: '',
  user: 'app',
  state: 'active',
  duration_ms: null,
  ...fields,
});

describe('the session filter', () => {
  const sessions = [
    session('11', { query: 'SELECT  pg_sleep(60)' }),
    session('12', { client_addr: '10.0.0.7', state: 'active' }),
    session('13', { user: 'Reporter', query: 'select pg_sleep(1)' }),
  ];

  it.each<[string, string[]]>([
    ['', ['11', '12', '13']],
    ['   ', ['11', '12', '13']],
    ['PG_SLEEP', ['11', '13']],
    ['  pg', ['11']],
    ['10.0.0', ['12']],
    ['reporter', ['13']],
    ['ACTIVE', ['12']],
  ])('%j keeps %j', (filter, pids) => {
    expect(filterSessions(sessions, filter).map((entry) => entry.pid)).toEqual(pids);
  });
});

describe('the lock list', () => {
  const locks = [
    lock(5, { relation: 'b_items', duration_ms: 10 }),
    lock(7, { granted: false, relation: 'a_orders', mode: 'ExclusiveLock' }),
    lock(3, { relation: 'c_notes', duration_ms: 5, state: 'idle in transaction' }),
  ];

  it('lists waiting locks first by default and keeps the order of ties', () => {
    expect(sortLocks(locks, 'granted', true).map((entry) => entry.pid)).toEqual([7, 5, 3]);
    expect(sortLocks(locks, 'granted', false).map((entry) => entry.pid)).toEqual([5, 3, 7]);
  });

  it.each<[Parameters<typeof sortLocks>[1], boolean, number[]]>([
    ['relation', true, [7, 5, 3]],
    ['relation', false, [3, 5, 7]],
    ['pid', true, [3, 5, 7]],
    ['duration_ms', true, [7, 3, 5]],
  ])('sorts by %s (ascending %s)', (key, ascending, pids) => {
    expect(sortLocks(locks, key, ascending).map((entry) => entry.pid)).toEqual(pids);
  });

  it.each<[string, number[]]>([
    ['', [5, 7, 3]],
    ['7', [7]],
    ['exclusive', [7]],
    ['idle', []],
    ['ORDERS', [7]],
  ])('filter %j keeps %j', (filter, pids) => {
    expect(filterLocks(locks, filter).map((entry) => entry.pid)).toEqual(pids);
  });
});
