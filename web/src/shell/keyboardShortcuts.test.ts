// @vitest-environment jsdom
// The new-query opener against the real tab and connection stores, and the page-wide key rows: which
// keys act, in which order, and that an acting key never reaches the web view.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import { connectionStore } from '../lib/connectionStore';
import { tabStore, type Tab } from '../lib/tabStore';
import { toastStore } from '../lib/toastStore';
import { handleGlobalKey, noConnectionForQueryText, openNewQueryTab } from './keyboardShortcuts';

const now = new Date('2024-05-01T12:00:00Z');

const saved = [
  connectionRecord('c1', { database: 'shop', color: '#111111' }),
  connectionRecord('c2', { database: 'crm', color: '#222222' }),
  connectionRecord('c3', { database: 'logs', color: '#333333' }),
];

function tableTab(connectionId: string, database: string, color: string): Tab {
  return { id: `t-${connectionId}`, type: 'table', title: 'orders', connectionId, connectionColor: color, database, schema: 'public' };
}

function arrange(open: string[], activeTab?: Tab) {
  connectionStore.setState({ connections: saved, activeConnections: new Set(open) });
  tabStore.setState({ tabs: activeTab ? [activeTab] : [], activeTabId: activeTab?.id ?? null });
}

const queryTabs = () =>
  tabStore
    .getState()
    .tabs.filter((tab) => tab.type === 'query')
    .map(({ id, title, connectionId, connectionColor, database, schema }) => ({ id, title, connectionId, connectionColor, database, schema }));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(now);
});

afterEach(() => {
  vi.useRealTimers();
  arrange([]);
  for (const toast of toastStore.getState().toasts) toastStore.getState().removeToast(toast.id);
});

describe('openNewQueryTab', () => {
  it.each([
    [
      'the active tab’s open connection, with the tab’s database and colour',
      ['c1', 'c2'],
      tableTab('c2', 'reports', '#abcdef'),
      { connectionId: 'c2', database: 'reports', color: '#abcdef' },
    ],
    [
      'the first open saved connection when the active tab’s is closed',
      ['c3', 'c2'],
      tableTab('c1', 'reports', '#abcdef'),
      { connectionId: 'c2', database: 'crm', color: '#222222' },
    ],
    ['the first open saved connection without tabs', ['c3'], undefined, { connectionId: 'c3', database: 'logs', color: '#333333' }],
    ['nothing when no connection is open', [], tableTab('c1', 'reports', '#abcdef'), null],
  ])('uses %s', (_, open, activeTab, expected) => {
    arrange(open, activeTab);
    expect(openNewQueryTab()).toBe(expected !== null);
    if (expected === null) {
      expect(queryTabs()).toEqual([]);
      return;
    }
    const { connectionId, database, color } = expected;
    expect(queryTabs()).toEqual([
      {
        id: `@query:${connectionId}:${database}:${now.getTime()}`,
        title: `Query - ${database}`,
        connectionId,
        connectionColor: color,
        database,
        schema: '',
      },
    ]);
    expect(tabStore.getState().activeTabId).toBe(`@query:${connectionId}:${database}:${now.getTime()}`);
  });

  it('numbers a second query tab of the same database', () => {
    arrange(['c1']);
    openNewQueryTab();
    vi.setSystemTime(now.getTime() + 1);
    openNewQueryTab();
    expect(queryTabs().map((tab) => tab.title)).toEqual(['Query - shop', 'Query 2 - shop']);
  });
});

describe('handleGlobalKey', () => {
  type Seen = 'shortcuts' | `zoom ${number}` | 'query tab' | 'toast' | 'nothing';

  function press(init: KeyboardEventInit, open: string[] = []): { seen: Seen[]; prevented: boolean } {
    arrange(open);
    const seen: Seen[] = [];
    const event = new KeyboardEvent('keydown', { cancelable: true, ...init });
    handleGlobalKey(event, {
      toggleShortcutsDialog: () => seen.push('shortcuts'),
      changeZoom: (change) => seen.push(`zoom ${change(100)}`),
    });
    if (queryTabs().length > 0) seen.push('query tab');
    for (const toast of toastStore.getState().toasts) {
      expect(toast).toMatchObject({ message: noConnectionForQueryText, type: 'info' });
      seen.push('toast');
    }
    return { seen, prevented: event.defaultPrevented };
  }

  it.each<[string, KeyboardEventInit, string[], Seen[]]>([
    ['Ctrl+?', { key: '?', ctrlKey: true, shiftKey: true }, [], ['shortcuts']],
    ['Ctrl+? held', { key: '?', ctrlKey: true, shiftKey: true, repeat: true }, [], []],
    ['? alone', { key: '?', shiftKey: true }, [], []],
    ['Cmd+?', { key: '?', metaKey: true, shiftKey: true }, [], []],
    ['Ctrl+=', { key: '=', ctrlKey: true }, [], ['zoom 110']],
    ['Ctrl+-', { key: '-', ctrlKey: true }, [], ['zoom 90']],
    ['Cmd+=', { key: '=', metaKey: true }, [], []],
    ['Ctrl+N without an open connection', { key: 'n', ctrlKey: true }, [], ['toast']],
    ['Ctrl+N with one open', { key: 'n', ctrlKey: true }, ['c1'], ['query tab']],
    ['Ctrl+N with Caps Lock', { key: 'N', ctrlKey: true }, ['c1'], ['query tab']],
    ['Cmd+N', { key: 'n', metaKey: true }, ['c1'], ['query tab']],
    ['Ctrl+N held', { key: 'n', ctrlKey: true, repeat: true }, ['c1'], []],
    ['Ctrl+Shift+N', { key: 'N', ctrlKey: true, shiftKey: true }, ['c1'], []],
    ['Ctrl+Alt+N', { key: 'n', ctrlKey: true, altKey: true }, ['c1'], []],
    ['N alone', { key: 'n' }, ['c1'], []],
  ])('%s', (_, init, open, expected) => {
    const { seen, prevented } = press(init, open);
    expect(seen).toEqual(expected);
    expect(prevented).toBe(expected.length > 0);
  });
});
