// @vitest-environment jsdom
// The tab strip on the real store: rendering, the unsaved-changes guard on every close path, the
// window's Ctrl+W, keyboard movement and the tab menu.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { tabStore, type Tab } from '../lib/tabStore';
import { applyZoom } from '../lib/zoom';
import { TabBar } from './TabBar';

function tab(id: string, fields: Partial<Tab> = {}): Tab {
  return { id, type: 'table', title: id, connectionId: 'c1', connectionColor: 'rgb(1, 2, 3)', database: 'shop', schema: 'public', ...fields };
}

function showTabs(tabs: Tab[], activeTabId: string | null, dirty: string[] = []) {
  tabStore.setState({ tabs, activeTabId, dirtyTabs: Object.fromEntries(dirty.map((id) => [id, ['grid']])) });
  render(<TabBar />);
}

const openIds = () => tabStore.getState().tabs.map((open) => open.id);
const active = () => tabStore.getState().activeTabId;
const tabNamed = (title: string) => screen.getByRole('tab', { name: new RegExp(`^${title}`) });
const question = () => screen.queryByRole('alertdialog');

afterEach(() => {
  cleanup();
  tabStore.setState({ tabs: [], activeTabId: null, dirtyTabs: {} });
  document.documentElement.removeAttribute('style');
});

describe('TabBar rendering', () => {
  it('marks the active and dirty tabs, keeps only the active one in the keyboard order, and explains both in tooltips', () => {
    showTabs(
      [tab('t1', { title: 'public.users' }), tab('q1', { type: 'query', title: 'Query - shop' }), tab('d1', { type: 'ddl', title: 'DDL: users' })],
      'q1',
      ['q1', 'd1'],
    );
    expect(screen.getByRole('tablist', { name: 'Open tabs' })).toBeTruthy();
    const rows = screen.getAllByRole('tab').map((element) => ({
      className: element.className,
      selected: element.getAttribute('aria-selected'),
      tabIndex: element.tabIndex,
      tooltip: element.title,
      close: within(element).getByRole('button', { hidden: true }),
    }));
    expect(rows.map(({ close: _close, ...row }) => row)).toEqual([
      { className: 'tab', selected: 'false', tabIndex: -1, tooltip: 'public.users' },
      { className: 'tab active dirty', selected: 'true', tabIndex: 0, tooltip: 'Query - shop\nDatabase: shop\nUnsaved changes' },
      { className: 'tab dirty', selected: 'false', tabIndex: -1, tooltip: 'DDL: users\nUnsaved changes' },
    ]);
    expect(rows.map(({ close }) => [close.getAttribute('aria-label'), close.title, close.tabIndex])).toEqual([
      ['Close public.users', 'Close (Ctrl+W)', -1],
      ['Close Query - shop (unsaved changes)', 'Unsaved changes — close', -1],
      ['Close DDL: users (unsaved changes)', 'Unsaved changes — close', -1],
    ]);
    expect(rows.map(({ close }) => close.querySelector('.tab-dirty-marker') !== null)).toEqual([false, true, true]);
    const first = screen.getAllByRole('tab')[0];
    expect((first.querySelector('.tab-color-dot') as HTMLElement).style.background).toBe('rgb(1, 2, 3)');
    expect(first.querySelector('.tab-title')?.textContent).toBe('public.users');
  });

  it.each([
    ['table', 'lucide-table'],
    ['structure', 'lucide-table'],
    ['inspector', 'lucide-table'],
    ['partitions', 'lucide-table'],
    ['ddl', 'lucide-code'],
    ['activity', 'lucide-activity'],
    ['stats', 'lucide-chart-column'],
    ['roles', 'lucide-shield'],
    ['querystats', 'lucide-trending-up'],
    ['query', 'lucide-terminal'],
    ['erd', 'lucide-terminal'],
    ['constructor', 'lucide-terminal'],
  ])('a %s tab shows the %s icon', (type, iconClass) => {
    showTabs([tab('a', { type })], 'a');
    expect(document.querySelector('.tab-icon')?.classList.contains(iconClass)).toBe(true);
  });

  it('a click activates a tab; a click on its close button does not', async () => {
    const user = userEvent.setup();
    showTabs([tab('a'), tab('b'), tab('c')], 'a', ['c']);
    await user.click(tabNamed('b'));
    expect(active()).toBe('b');
    await user.click(screen.getByRole('button', { name: 'Close c (unsaved changes)' }));
    expect([question() !== null, active()]).toEqual([true, 'b']);
  });
});

/** Each way of closing one tab, done on the tab titled "b". */
const closeGestures: [string, () => Promise<void> | void][] = [
  [
    'its close button',
    async () => {
      await userEvent.click(screen.getByRole('button', { name: /^Close b/ }));
    },
  ],
  ['a middle click', () => void fireEvent(tabNamed('b'), new MouseEvent('auxclick', { button: 1, bubbles: true }))],
  [
    'Delete on the focused tab',
    async () => {
      tabNamed('b').focus();
      await userEvent.keyboard('{Delete}');
    },
  ],
  ['Ctrl+W', () => void fireEvent.keyDown(window, { key: 'w', ctrlKey: true })],
  ['Cmd+W', () => void fireEvent.keyDown(window, { key: 'W', metaKey: true })],
  [
    'the menu\'s "Close"',
    async () => {
      fireEvent.contextMenu(tabNamed('b'));
      await userEvent.click(screen.getByRole('menuitem', { name: 'Close' }));
    },
  ],
];

describe('closing one tab', () => {
  it.each(closeGestures)('through %s closes a clean tab at once', async (_label, close) => {
    showTabs([tab('a'), tab('b'), tab('c')], 'b');
    await close();
    expect(question()).toBeNull();
    expect([openIds(), active()]).toEqual([['a', 'c'], 'c']);
  });

  it.each(closeGestures)('through %s asks first for a dirty tab; Cancel keeps it, confirming closes it', async (_label, close) => {
    const user = userEvent.setup();
    showTabs([tab('a'), tab('b'), tab('c')], 'b', ['b']);
    await close();
    const dialog = question()!;
    expect(within(dialog).getByRole('heading').textContent).toBe('Discard unsaved changes?');
    expect(within(dialog).getByText('"b" has unsaved changes. Close it and discard them?')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect([question(), openIds()]).toEqual([null, ['a', 'b', 'c']]);

    await close();
    await user.click(within(question()!).getByRole('button', { name: 'Discard and close' }));
    expect([question(), openIds(), active(), tabStore.getState().dirtyTabs]).toEqual([null, ['a', 'c'], 'c', {}]);
  });

  it('a middle click on a clean inactive tab closes it and leaves the active tab active', () => {
    showTabs([tab('a'), tab('b'), tab('c')], 'a');
    expect(fireEvent.mouseDown(tabNamed('b'), { button: 1 })).toBe(false);
    fireEvent(tabNamed('b'), new MouseEvent('auxclick', { button: 1, bubbles: true }));
    expect([openIds(), active()]).toEqual([['a', 'c'], 'a']);
  });
});

describe('the tab menu', () => {
  it('"Close Others" with two other dirty tabs asks once, naming both, and closes nothing on Cancel', async () => {
    const user = userEvent.setup();
    showTabs([tab('a', { title: 'public.users' }), tab('b'), tab('c', { title: 'Query 2 - shop' }), tab('d')], 'b', ['a', 'c']);
    fireEvent.contextMenu(tabNamed('b'));
    await user.click(screen.getByRole('menuitem', { name: 'Close Others' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getAllByRole('alertdialog')).toHaveLength(1);
    expect(screen.getByText('These tabs have unsaved changes: public.users, Query 2 - shop. Close them and discard the changes?')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(openIds()).toEqual(['a', 'b', 'c', 'd']);

    fireEvent.contextMenu(tabNamed('b'));
    await user.click(screen.getByRole('menuitem', { name: 'Close Others' }));
    await user.click(screen.getByRole('button', { name: 'Discard and close' }));
    expect([openIds(), active()]).toEqual([['b'], 'b']);
  });

  it('"Close All" without dirty tabs closes everything at once', async () => {
    const user = userEvent.setup();
    showTabs([tab('a'), tab('b'), tab('c')], 'a', []);
    fireEvent.contextMenu(tabNamed('c'));
    await user.click(screen.getByRole('menuitem', { name: 'Close All' }));
    expect([question(), openIds(), active()]).toEqual([null, [], null]);
  });

  it('opens under the pointer at any zoom, with the browser menu suppressed', () => {
    applyZoom(150);
    showTabs([tab('a'), tab('b')], 'a');
    const shown = fireEvent.contextMenu(tabNamed('b'), { clientX: 300, clientY: 60 });
    expect(shown).toBe(false);
    const menu = screen.getByRole('menu');
    expect([menu.style.left, menu.style.top]).toEqual(['200px', '40px']);
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Close', 'Close Others', 'Close All']);
  });
});

describe('Ctrl+W', () => {
  it.each([
    ['with Shift', { key: 'W', ctrlKey: true, shiftKey: true }],
    ['with Alt', { key: 'w', ctrlKey: true, altKey: true }],
    ['held down (repeat)', { key: 'w', ctrlKey: true, repeat: true }],
    ['without Ctrl or Cmd', { key: 'w' }],
  ])('%s does nothing', (_label, init) => {
    showTabs([tab('a'), tab('b')], 'a');
    expect(fireEvent.keyDown(window, init)).toBe(true);
    expect(openIds()).toEqual(['a', 'b']);
  });

  it('with no active tab is left to the page', () => {
    showTabs([tab('a')], null);
    expect(fireEvent.keyDown(window, { key: 'w', ctrlKey: true })).toBe(true);
    expect(openIds()).toEqual(['a']);
  });
});

describe('keys on a focused tab', () => {
  it.each([
    ['Right arrow on the last tab wraps to the first', 'c', '{ArrowRight}', 'a'],
    ['Right arrow moves to the next', 'a', '{ArrowRight}', 'b'],
    ['Left arrow on the first tab wraps to the last', 'a', '{ArrowLeft}', 'c'],
    ['Home goes to the first', 'c', '{Home}', 'a'],
    ['End goes to the last', 'a', '{End}', 'c'],
  ])('%s, activating and focusing it', async (_label, from, key, to) => {
    const user = userEvent.setup();
    showTabs([tab('a'), tab('b'), tab('c')], from);
    tabNamed(from).focus();
    await user.keyboard(key);
    expect(active()).toBe(to);
    await waitFor(() => expect(document.activeElement).toBe(tabNamed(to)));
  });

  it.each(['{Enter}', ' '])('%j activates the focused tab', async (key) => {
    const user = userEvent.setup();
    showTabs([tab('a'), tab('b')], 'a');
    tabNamed('b').focus();
    await user.keyboard(key);
    expect(active()).toBe('b');
  });

  it("keys on the close button are not the tab's", () => {
    showTabs([tab('a'), tab('b')], 'a');
    const close = screen.getByRole('button', { name: 'Close a' });
    expect(fireEvent.keyDown(close, { key: 'ArrowRight' })).toBe(true);
    fireEvent.keyDown(close, { key: 'Delete' });
    expect([active(), openIds()]).toEqual(['a', ['a', 'b']]);
  });
});
