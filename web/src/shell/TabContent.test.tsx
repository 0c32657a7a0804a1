// @vitest-environment jsdom
// The area of open tabs: every view stays mounted while hidden and learns whether it is shown.
// The lazily loaded views are replaced by small views with state of their own: the code editor and
// the grid they load cannot run without a real browser, and what matters here is whether the views
// survive a switch.
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { tabStore, type Tab } from '../lib/tabStore';
import { useIsActiveTab } from '../lib/activeTab';
import { initialSubTab, TabContent } from './TabContent';

const mounts = vi.hoisted(() => ({ count: 0 }));

function StatefulView({ name }: { name: string }) {
  const shown = useIsActiveTab();
  useEffect(() => {
    mounts.count += 1;
  }, []);
  return <input aria-label={name} data-shown={shown} />;
}

vi.mock('./viewChunks', () => ({
  loadQueryConsole: async () => ({ QueryConsole: () => <StatefulView name="console" /> }),
  loadDDLViewer: async () => ({ DDLViewer: () => <StatefulView name="ddl viewer" /> }),
  loadTableView: async () => ({ TableView: () => <StatefulView name="table view" /> }),
}));

function tab(id: string, type: string, fields: Partial<Tab> = {}): Tab {
  return { id, type, title: id, connectionId: 'c1', connectionColor: '#fff', database: 'shop', schema: 'public', ...fields };
}

const panes = () => screen.queryAllByRole('tabpanel', { hidden: true });
const displays = () => panes().map((pane) => [pane.getAttribute('aria-label'), pane.style.display]);

afterEach(() => {
  cleanup();
  tabStore.setState({ tabs: [], activeTabId: null, dirtyTabs: {} });
  mounts.count = 0;
});

describe('TabContent', () => {
  it('keeps every view mounted with its state, showing only the active one and telling each whether it is', async () => {
    const user = userEvent.setup();
    tabStore.setState({ tabs: [tab('q1', 'query'), tab('d1', 'ddl'), tab('t1', 'table')], activeTabId: 'q1' });
    render(<TabContent />);
    const console = await screen.findByRole('textbox', { name: 'console' });
    const viewer = await screen.findByRole('textbox', { name: 'ddl viewer', hidden: true });
    const table = await screen.findByRole('textbox', { name: 'table view', hidden: true });
    await user.type(console, 'SELECT 1');
    expect(displays()).toEqual([
      ['q1', 'flex'],
      ['d1', 'none'],
      ['t1', 'none'],
    ]);
    expect([console.dataset.shown, viewer.dataset.shown, table.dataset.shown]).toEqual(['true', 'false', 'false']);

    act(() => tabStore.getState().setActiveTab('d1'));
    expect(displays()).toEqual([
      ['q1', 'none'],
      ['d1', 'flex'],
      ['t1', 'none'],
    ]);
    expect([console.dataset.shown, viewer.dataset.shown, table.dataset.shown]).toEqual(['false', 'true', 'false']);

    act(() => {
      tabStore.getState().reorderTabs(0, 2);
      tabStore.getState().setActiveTab('q1');
    });
    expect(screen.getByRole('textbox', { name: 'console' })).toBe(console);
    expect((console as HTMLInputElement).value).toBe('SELECT 1');
    expect(mounts.count).toBe(3);

    act(() => tabStore.getState().closeTab('q1'));
    expect(screen.queryByRole('textbox', { name: 'console', hidden: true })).toBeNull();
    expect(displays()).toEqual([
      ['d1', 'none'],
      ['t1', 'flex'],
    ]);
    expect(table.dataset.shown).toBe('true');
  });

  it.each([
    ['no tab is active', null],
    ['the active id names no open tab', 'gone'],
  ])('renders nothing when %s', (_label, activeTabId) => {
    tabStore.setState({ tabs: [tab('t1', 'table')], activeTabId });
    const { container } = render(<TabContent />);
    expect(container.innerHTML).toBe('');
  });

  it('keeps an empty wrapper for a view that has none', () => {
    tabStore.setState({ tabs: [tab('x', 'unknown'), tab('a', 'not-yet-built')], activeTabId: 'x' });
    render(<TabContent />);
    expect(panes().map((pane) => pane.childElementCount)).toEqual([0, 0]);
  });
});

describe('initialSubTab', () => {
  it.each<[string, unknown, string]>([
    ['table', undefined, 'data'],
    ['inspector', undefined, 'schema'],
    ['structure', undefined, 'schema'],
    ['partitions', undefined, 'schema:partitions'],
    ['table', 'schema:indexes', 'schema:indexes'],
    ['structure', 'data', 'data'],
    ['partitions', 'schema', 'schema'],
    // A damaged session entry: whatever is not text counts as no stored sub-view.
    ['inspector', null, 'schema'],
    ['table', 5, 'data'],
    ['partitions', ['schema'], 'schema:partitions'],
    ['structure', { section: 'fks' }, 'schema'],
  ])('a %s tab with sub-view %j opens on %s', (type, subTab, expected) => {
    expect(initialSubTab({ type, subTab: subTab as string | undefined })).toBe(expected);
  });
});
