// The history's rules: one entry per trimmed text, moved to the front with its id and pin, at most
// the limit of unpinned entries, pinned ones never dropped and listed first; and the guard that asks
// before a load throws away text that exists nowhere else.
import { describe, expect, it } from 'vitest';
import { addHistoryEntry, historyLimit, newHistoryId, orderHistoryForDisplay, toggleHistoryPin, type HistoryEntry } from './historyList';
import { isQueryTextDirty, needsReplaceConfirmation } from './replaceGuard';

function entry(sql: string, fields: Partial<HistoryEntry> = {}): HistoryEntry {
  return { id: `id-${sql}`, sql, timestamp: 1, executionTimeMs: 5, rowCount: 1, pinned: false, ...fields };
}
const run = (sql: string, timestamp = 99) => ({ sql, timestamp, executionTimeMs: 7, rowCount: 3 });
const sqls = (list: HistoryEntry[]) => list.map((item) => item.sql);

describe('addHistoryEntry', () => {
  it('keeps one entry per trimmed text, at the front, with the id and pin of the one it replaces', () => {
    const list = [entry('SELECT 2'), entry('SELECT 1', { pinned: true, id: 'kept' }), entry('  SELECT 1\n')];
    const next = addHistoryEntry(list, run('\tSELECT 1 '));
    expect(next.map(({ sql, id, pinned, timestamp }) => ({ sql, id, pinned, timestamp }))).toEqual([
      { sql: '\tSELECT 1 ', id: 'kept', pinned: true, timestamp: 99 },
      { sql: 'SELECT 2', id: 'id-SELECT 2', pinned: false, timestamp: 1 },
    ]);
    expect(list).toHaveLength(3);
  });

  it('takes an id given with the run, and a fresh one for a new text', () => {
    expect(addHistoryEntry([entry('SELECT 1')], { ...run('SELECT 1'), id: 'given' })[0].id).toBe('given');
    const fresh = addHistoryEntry([entry('SELECT 1')], run('SELECT 2'))[0];
    expect(fresh.id).toMatch(/^h[0-9a-z]+-\d+$/);
    expect(fresh.pinned).toBe(false);
  });

  it.each([
    { case: 'full of unpinned, three pinned', pinned: 3, unpinned: historyLimit, dropped: ['q0'] },
    { case: 'one short of the limit', pinned: 0, unpinned: historyLimit - 1, dropped: [] },
    { case: 'only pinned beyond the limit', pinned: historyLimit + 5, unpinned: 0, dropped: [] },
  ])('$case: drops the oldest unpinned entries only', ({ pinned, unpinned, dropped }) => {
    // Newest first: q{n-1} … q0, the pinned ones scattered between them.
    const list: HistoryEntry[] = [];
    for (let i = unpinned - 1; i >= 0; i -= 1) list.push(entry(`q${i}`));
    for (let i = 0; i < pinned; i += 1) list.splice((i * 7) % (list.length + 1), 0, entry(`p${i}`, { pinned: true }));
    const next = addHistoryEntry(list, run('new'));
    expect(next[0].sql).toBe('new');
    expect(next.filter((item) => item.pinned)).toHaveLength(pinned);
    expect(next.filter((item) => !item.pinned)).toHaveLength(Math.min(unpinned + 1, historyLimit));
    expect(sqls(list).filter((sql) => !sqls(next).includes(sql))).toEqual(dropped);
  });

  it('re-running a pinned query at the limit keeps every unpinned entry', () => {
    const list = [entry('pin', { pinned: true })];
    for (let i = 0; i < historyLimit; i += 1) list.push(entry(`q${i}`));
    expect(addHistoryEntry(list, run('pin'))).toHaveLength(historyLimit + 1);
  });
});

describe('pins and display order', () => {
  it('lists pinned entries first, each group in list order, pins toggling in place', () => {
    const list = [entry('a'), entry('b', { pinned: true }), entry('c'), entry('d')];
    const toggled = toggleHistoryPin(toggleHistoryPin(list, 'id-d'), 'id-b');
    expect(sqls(toggled)).toEqual(['a', 'b', 'c', 'd']);
    expect(sqls(orderHistoryForDisplay(toggled))).toEqual(['d', 'a', 'b', 'c']);
    expect(sqls(orderHistoryForDisplay(toggleHistoryPin(toggled, 'id-a')))).toEqual(['a', 'd', 'b', 'c']);
  });

  it('makes ids that differ even within one millisecond', () => {
    const ids = Array.from({ length: 50 }, newHistoryId);
    expect(new Set(ids).size).toBe(50);
    const [first, second] = ids.map((id) => Number(id.split('-')[1]));
    expect(second).toBe(first + 1);
  });
});

describe('needsReplaceConfirmation', () => {
  const history = [entry('SELECT * FROM orders')];
  it.each([
    { case: 'unsaved text that is nowhere else', current: 'DELETE FROM t', loaded: null, asks: true },
    { case: 'unsaved text that is a history entry (trimmed)', current: ' SELECT * FROM orders\n', loaded: null, asks: false },
    { case: 'the untouched default text', current: 'SELECT 1;', loaded: null, asks: false },
    { case: 'a blank text', current: '  \n', loaded: null, asks: false },
    { case: 'the text that is loaded anyway', current: 'SELECT 42', loaded: null, asks: false },
    { case: 'the loaded saved query unchanged', current: 'SELECT 9', loaded: 'SELECT 9', asks: false },
    { case: 'the loaded saved query changed', current: 'SELECT 9 ', loaded: 'SELECT 9', asks: true },
    { case: 'the default text over a loaded query', current: 'SELECT 1;', loaded: 'SELECT 9', asks: true },
  ])('$case: asks $asks', ({ current, loaded, asks }) => {
    expect(needsReplaceConfirmation(current, loaded, 'SELECT 42', history)).toBe(asks);
  });

  it('counts the default text as clean only without a loaded query', () => {
    expect([isQueryTextDirty(' SELECT 1; ', null), isQueryTextDirty('SELECT 1', null)]).toEqual([false, true]);
  });
});
