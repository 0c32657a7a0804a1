// @vitest-environment jsdom
// The open-tab list: opening, closing, ordering, dirty marks, the debounced session write and loading.
import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTabStore, loadOpenTabs, numberQueryTitle, openTabsStorageKey, tabStore, useTabDirty, type DirtySource, type Tab } from './tabStore';

/** A storage that records every write, seeded with the given session value. */
function memoryStorage(stored?: string) {
  const items = new Map<string, string>();
  if (stored !== undefined) items.set(openTabsStorageKey, stored);
  const writes: string[] = [];
  return {
    items,
    writes,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => {
      writes.push(value);
      items.set(key, value);
    },
    removeItem: (key: string) => void items.delete(key),
  };
}

function tab(id: string, fields: Partial<Tab> = {}): Tab {
  return { id, type: 'table', title: id, connectionId: 'c1', connectionColor: '#f00', database: 'db', schema: 'public', ...fields };
}

const queryTab = (title: string) => tab(`query:${title}`, { type: 'query', title });

/** A fresh store holding the given tabs, the first active unless told otherwise. */
function storeWith(tabs: Tab[], activeTabId: string | null = tabs[0]?.id ?? null) {
  const storage = memoryStorage(JSON.stringify({ tabs, activeTabId }));
  const store = createTabStore(storage, memoryStorage());
  return { store, storage, ids: () => store.getState().tabs.map((open) => open.id) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('numberQueryTitle', () => {
  it.each<[string, string[], string, string]>([
    ['no query tab of that database', [], 'Query - shop', 'Query - shop'],
    ['one un-numbered tab', ['Query - shop'], 'Query - shop', 'Query 2 - shop'],
    ['one past the largest', ['Query - shop', 'Query 5 - shop'], 'Query - shop', 'Query 6 - shop'],
    ['a closed number below the largest is not reused', ['Query - shop', 'Query 3 - shop'], 'Query - shop', 'Query 4 - shop'],
    ['the first closed, the second still open', ['Query 2 - shop'], 'Query - shop', 'Query 3 - shop'],
    ['another database does not count', ['Query - other', 'Query 4 - shopping'], 'Query - shop', 'Query - shop'],
    ['a tab renamed after a saved query does not count', ['Monthly report'], 'Query - shop', 'Query - shop'],
    ['a title that already carries a number', ['Query - shop'], 'Query 3 - shop', 'Query 3 - shop'],
    ['a title outside the pattern', ['Query - shop'], 'Report - shop', 'Report - shop'],
    ['the rest may itself hold " - "', ['Query - a - b'], 'Query - a - b', 'Query 2 - a - b'],
    ['an empty rest', ['Query - '], 'Query - ', 'Query 2 - '],
  ])('%s', (_label, open, title, expected) => {
    expect(numberQueryTitle(open.map(queryTab), title)).toBe(expected);
  });

  it('counts only query tabs', () => {
    expect(numberQueryTitle([tab('t', { type: 'ddl', title: 'Query - shop' })], 'Query - shop')).toBe('Query - shop');
  });
});

describe('openTab', () => {
  it('adds a tab once; a second opening changes only the sub-view and activates, a third only activates', () => {
    const { store, ids } = storeWith([tab('other')]);
    const id = 'table:c1:db:public:users';
    store.getState().openTab(tab(id, { title: 'users', subTab: 'schema' }));
    store.getState().openTab(tab('last'));

    store.getState().openTab(tab(id, { title: 'renamed', subTab: 'schema:indexes' }));
    expect(ids()).toEqual(['other', id, 'last']);
    expect(store.getState().tabs[1]).toMatchObject({ title: 'users', subTab: 'schema:indexes' });
    expect(store.getState().activeTabId).toBe(id);

    store.getState().setActiveTab('other');
    store.getState().openTab(tab(id, { title: 'renamed' }));
    expect(store.getState().tabs[1]).toMatchObject({ title: 'users', subTab: 'schema:indexes' });
    expect(store.getState().activeTabId).toBe(id);
  });

  it('a foreign-key jump to an open table sets the new filter even with the same sub-view', () => {
    const { store } = storeWith([]);
    const jump = (nonce: number) => store.getState().openTab(tab('c1:db:public:users', { subTab: 'data', initialFilter: { column: 'id', value: 7, nonce } }));
    jump(1);
    jump(2);
    expect(store.getState().tabs).toHaveLength(1);
    expect(store.getState().tabs[0].initialFilter).toEqual({ column: 'id', value: 7, nonce: 2 });
  });

  it('numbers the titles of new query tabs and leaves other types alone', () => {
    const { store } = storeWith([]);
    for (const [id, type] of [
      ['q1', 'query'],
      ['q2', 'query'],
      ['d1', 'ddl'],
    ]) {
      store.getState().openTab(tab(id, { type, title: 'Query - shop' }));
    }
    expect(store.getState().tabs.map((open) => open.title)).toEqual(['Query - shop', 'Query 2 - shop', 'Query - shop']);
  });
});

describe('closing', () => {
  it.each<[string, string, string, string[], string | null]>([
    ['the active middle tab: its right-hand neighbour', 'b', 'b', ['a', 'c'], 'c'],
    ['the active last tab: the new last', 'c', 'c', ['a', 'b'], 'b'],
    ['the active first tab: the new first', 'a', 'a', ['b', 'c'], 'b'],
    ['an inactive tab: the active one stays', 'a', 'c', ['a', 'b'], 'a'],
    ['an unknown id: nothing', 'b', 'x', ['a', 'b', 'c'], 'b'],
  ])('closeTab of %s', (_label, active, closed, remaining, nowActive) => {
    const { store, ids } = storeWith([tab('a'), tab('b'), tab('c')], active);
    store.getState().closeTab(closed);
    expect(ids()).toEqual(remaining);
    expect(store.getState().activeTabId).toBe(nowActive);
  });

  it('closing the only tab leaves no active tab', () => {
    const { store, ids } = storeWith([tab('a')]);
    store.getState().closeTab('a');
    expect(ids()).toEqual([]);
    expect(store.getState().activeTabId).toBeNull();
  });

  it('drops the dirty marks of the tabs it closes', () => {
    const { store, ids } = storeWith([tab('a'), tab('b'), tab('c')]);
    const { setTabDirty, isTabDirty } = store.getState();
    for (const id of ['a', 'b', 'c']) setTabDirty(id, 'grid', true);

    store.getState().closeTab('a');
    expect(isTabDirty('a')).toBe(false);
    expect(Object.keys(store.getState().dirtyTabs)).toEqual(['b', 'c']);

    store.getState().closeOtherTabs('c');
    expect([ids(), store.getState().activeTabId, Object.keys(store.getState().dirtyTabs)]).toEqual([['c'], 'c', ['c']]);

    store.getState().closeAllTabs();
    expect([ids(), store.getState().activeTabId, store.getState().dirtyTabs]).toEqual([[], null, {}]);
  });

  it('closeOtherTabs of a tab that is not open closes nothing', () => {
    const { store, ids } = storeWith([tab('a'), tab('b')]);
    store.getState().closeOtherTabs('x');
    expect(ids()).toEqual(['a', 'b']);
  });
});

describe('reorderTabs', () => {
  it.each<[number, number, string[]]>([
    [0, 2, ['b', 'c', 'a', 'd']],
    [3, 0, ['d', 'a', 'b', 'c']],
    [1, 3, ['a', 'c', 'd', 'b']],
    [2, 2, ['a', 'b', 'c', 'd']],
    [4, 0, ['a', 'b', 'c', 'd']],
    [0, -1, ['a', 'b', 'c', 'd']],
  ])('from %i to %i', (from, to, expected) => {
    const { store, ids } = storeWith(['a', 'b', 'c', 'd'].map((id) => tab(id)));
    store.getState().reorderTabs(from, to);
    expect(ids()).toEqual(expected);
  });
});

describe('pruneStaleConnections', () => {
  const mixed = [tab('a1', { connectionId: 'A' }), tab('b1', { connectionId: 'B' }), tab('a2', { connectionId: 'A' })];

  it.each<[string, string, string | null]>([
    ['a tab of the deleted connection was active: the first remaining', 'b1', 'a1'],
    ['a surviving tab was active: it stays', 'a2', 'a2'],
  ])('%s', (_label, active, nowActive) => {
    const { store, ids } = storeWith(mixed, active);
    store.getState().setTabDirty('b1', 'query', true);
    store.getState().setTabDirty('a2', 'grid', true);
    store.getState().pruneStaleConnections(new Set(['A']));
    expect(ids()).toEqual(['a1', 'a2']);
    expect(store.getState().activeTabId).toBe(nowActive);
    expect(store.getState().dirtyTabs).toEqual({ a2: ['grid'] });
  });

  it('removing every tab leaves none active; removing none writes nothing', () => {
    const { store, storage, ids } = storeWith(mixed);
    store.getState().pruneStaleConnections(new Set(['A', 'B']));
    vi.runAllTimers();
    expect(storage.writes).toEqual([]);

    store.getState().pruneStaleConnections(new Set());
    expect([ids(), store.getState().activeTabId]).toEqual([[], null]);
  });
});

describe('dirty marks', () => {
  it('keep one entry per source, and the tab dirty while any source is', () => {
    const { store } = storeWith([tab('a')]);
    const { setTabDirty, isTabDirty } = store.getState();
    const steps: [DirtySource, boolean, DirtySource[] | undefined, boolean][] = [
      ['grid', true, ['grid'], true],
      ['grid', true, ['grid'], true],
      ['query', true, ['grid', 'query'], true],
      ['grid', false, ['query'], true],
      ['results', false, ['query'], true],
      ['query', false, undefined, false],
    ];
    for (const [source, dirty, sources, tabDirty] of steps) {
      setTabDirty('a', source, dirty);
      expect(store.getState().dirtyTabs.a).toEqual(sources);
      expect(isTabDirty('a')).toBe(tabDirty);
    }
    expect(store.getState().dirtyTabs).toEqual({});
  });
});

describe('renaming and sub-views', () => {
  it('change the named tab only, and write nothing when nothing changes', () => {
    const { store, storage } = storeWith([tab('a', { subTab: 'data' }), tab('b')]);
    store.getState().setTabTitle('a', 'a');
    store.getState().setTabTitle('x', 'new');
    store.getState().setTabSubTab('a', 'data');
    store.getState().setActiveTab('x');
    vi.runAllTimers();
    expect(storage.writes).toEqual([]);

    store.getState().setTabTitle('a', 'Saved report');
    store.getState().setTabSubTab('a', 'schema:columns');
    expect(store.getState().tabs).toEqual([tab('a', { title: 'Saved report', subTab: 'schema:columns' }), tab('b')]);
  });
});

describe('session storage', () => {
  it('writes once, 500 ms after the last change of a burst, without the one-shot filters', () => {
    const { store, storage } = storeWith([]);
    const { openTab, setActiveTab, reorderTabs } = store.getState();
    openTab(tab('a', { initialFilter: { column: 'id', value: 1, nonce: 5 } }));
    vi.advanceTimersByTime(300);
    openTab(tab('b'));
    vi.advanceTimersByTime(300);
    reorderTabs(1, 0);
    setActiveTab('a');
    vi.advanceTimersByTime(499);
    expect(storage.writes).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(storage.writes).toHaveLength(1);
    expect(JSON.parse(storage.writes[0])).toEqual({ tabs: [tab('b'), tab('a')], activeTabId: 'a' });
    expect(store.getState().tabs[1].initialFilter).toEqual({ column: 'id', value: 1, nonce: 5 });

    vi.runAllTimers();
    expect(storage.writes).toHaveLength(1);
  });

  it('dirty marks alone write nothing', () => {
    const { store, storage } = storeWith([tab('a')]);
    store.getState().setTabDirty('a', 'grid', true);
    vi.runAllTimers();
    expect(storage.writes).toEqual([]);
  });

  it('ignores a storage that refuses the write', () => {
    const refusing = {
      getItem: () => null,
      setItem: () => {
        throw new DOMException('full', 'QuotaExceededError');
      },
    };
    const store = createTabStore(refusing, null);
    store.getState().openTab(tab('a'));
    expect(() => vi.runAllTimers()).not.toThrow();
    expect(store.getState().tabs).toEqual([tab('a')]);
  });
});

describe('loadOpenTabs', () => {
  it.each<[string, string | undefined, Tab[], string | null]>([
    ['nothing stored', undefined, [], null],
    ['not JSON', '{"tabs": [', [], null],
    ['JSON without a tabs list', '{"activeTabId": "a"}', [], null],
    ['a tabs field that is not a list', '{"tabs": {"a": 1}, "activeTabId": "a"}', [], null],
    ['JSON that is not an object', '"tabs"', [], null],
    ['tabs and the active id as stored', JSON.stringify({ tabs: [tab('a'), tab('b')], activeTabId: 'b' }), [tab('a'), tab('b')], 'b'],
    ['an empty active id', JSON.stringify({ tabs: [tab('a')], activeTabId: '' }), [tab('a')], null],
    ['no active id', JSON.stringify({ tabs: [tab('a')] }), [tab('a')], null],
    ['entries that are not records are skipped', JSON.stringify({ tabs: [null, tab('a'), 3] }), [tab('a')], null],
    [
      'records without a text id or title are skipped',
      JSON.stringify({
        tabs: [{ ...tab('a'), title: { text: 'a' } }, { ...tab('b'), title: [{}] }, { ...tab('c'), id: 3 }, { id: 'd' }, tab('e')],
        activeTabId: 'e',
      }),
      [tab('e')],
      'e',
    ],
    [
      'a stored one-shot filter is not restored',
      JSON.stringify({ tabs: [tab('a', { initialFilter: { column: 'id', value: 1, nonce: 1 } })], activeTabId: 'a' }),
      [tab('a')],
      'a',
    ],
  ])('%s', (_label, stored, tabs, activeTabId) => {
    expect(loadOpenTabs(memoryStorage(stored), null)).toEqual({ tabs, activeTabId });
  });

  it('removes the entry from local storage, and starts empty where storage refuses', () => {
    const local = memoryStorage('{"tabs": []}');
    loadOpenTabs(null, local);
    expect(local.items.has(openTabsStorageKey)).toBe(false);

    const refuse = () => {
      throw new DOMException('denied', 'SecurityError');
    };
    expect(loadOpenTabs({ getItem: refuse }, { removeItem: refuse })).toEqual({ tabs: [], activeTabId: null });
  });

  it('a new store starts from what the session holds', () => {
    const { store } = storeWith([tab('a'), tab('b')], 'b');
    expect(store.getState()).toMatchObject({ tabs: [tab('a'), tab('b')], activeTabId: 'b', dirtyTabs: {} });
  });
});

describe('useTabDirty', () => {
  afterEach(() => tabStore.setState({ dirtyTabs: {} }));
  const dirtyTabs = () => tabStore.getState().dirtyTabs;

  it('follows the flag, moves with the tab and clears on unmount', () => {
    const view = renderHook(({ tabId, dirty }: { tabId: string | undefined; dirty: boolean }) => useTabDirty(tabId, 'query', dirty), {
      initialProps: { tabId: 'a' as string | undefined, dirty: true },
    });
    expect(dirtyTabs()).toEqual({ a: ['query'] });

    view.rerender({ tabId: 'a', dirty: false });
    expect(dirtyTabs()).toEqual({});

    view.rerender({ tabId: 'a', dirty: true });
    view.rerender({ tabId: 'b', dirty: true });
    expect(dirtyTabs()).toEqual({ b: ['query'] });

    view.rerender({ tabId: undefined, dirty: true });
    expect(dirtyTabs()).toEqual({});

    view.rerender({ tabId: 'c', dirty: true });
    view.unmount();
    expect(dirtyTabs()).toEqual({});
  });

  it('clears only its own source when the source changes', () => {
    tabStore.getState().setTabDirty('a', 'grid', true);
    const view = renderHook(({ source }: { source: DirtySource }) => useTabDirty('a', source, true), {
      initialProps: { source: 'results' as DirtySource },
    });
    expect(dirtyTabs()).toEqual({ a: ['grid', 'results'] });
    view.rerender({ source: 'query' });
    expect(dirtyTabs()).toEqual({ a: ['grid', 'query'] });
    view.unmount();
    expect(dirtyTabs()).toEqual({ a: ['grid'] });
  });
});
