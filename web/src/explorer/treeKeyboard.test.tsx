// @vitest-environment jsdom
// The tree's keyboard on the real rows, store and operations: every key on a small tree, the
// roving tab stop, rows that a long list has not mounted (reached through its spacers), and where
// node menus open.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringBridge, type BridgeAnswer, type BridgeArgs } from '../../tests/fixtures/answeringBridge';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import { loadTreeHarness, sampleTree, tableNodes } from '../../tests/fixtures/explorerTreeHarness';
import { folderRowId, objectNodeId } from '../lib/nodeIds';
import type { ExplorerNode } from './explorerNode';
import { filterFromInput } from './filterMatcher';
import { applyZoom } from '../lib/zoom';
import type { ExplorerHandlers } from './TreeContext';

const calls: { command: string; args: BridgeArgs }[] = [];
let answers: Record<string, BridgeAnswer> = {};
let harness: Awaited<ReturnType<typeof loadTreeHarness>>;
let treeContext: typeof import('./TreeContext');
let keyboard: typeof import('./treeKeyboard');
let createExplorerTreeStore: typeof import('./explorerTreeStore').createExplorerTreeStore;

beforeAll(async () => {
  installAnsweringBridge(calls, () => answers);
  harness = await loadTreeHarness();
  treeContext = await import('./TreeContext');
  keyboard = await import('./treeKeyboard');
  ({ createExplorerTreeStore } = await import('./explorerTreeStore'));
  const { connectionStore } = await import('../lib/connectionStore');
  connectionStore.setState({
    connections: [connectionRecord('pg', { name: 'Warehouse' }), connectionRecord('off', { name: 'Offline' })],
  });
});

beforeEach(() => {
  calls.length = 0;
  answers = {
    list_functions: () => [{ name: 'total', schema: 'public', return_type: 'numeric', language: 'sql', kind: 'function' }],
  };
});

afterEach(cleanup);

const item = (name: string | RegExp) => screen.getByRole('treeitem', { name });
const focusedName = () => document.activeElement?.getAttribute('aria-label');
const errorRowName = "Couldn't load Functions: permission denied";

function renderSample(change: (sample: ReturnType<typeof sampleTree>) => void = () => {}, options = {}) {
  const sample = sampleTree();
  change(sample);
  return { sample, ...harness.renderTree(sample.top, sample.state, options) };
}

/** Focuses the row named `from`, presses `keys`, and answers whether the last key was kept from the page. */
async function press(from: string, keys: string) {
  const user = userEvent.setup();
  act(() => item(from).focus());
  // Seen on the way down, read once the key is done: acted-on keys also stop propagating.
  let last: KeyboardEvent | null = null;
  const watch = (event: KeyboardEvent) => (last = event);
  window.addEventListener('keydown', watch, true);
  await user.keyboard(keys);
  window.removeEventListener('keydown', watch, true);
  return (last as KeyboardEvent | null)?.defaultPrevented ?? false;
}

describe('moving', () => {
  it.each<[string, string, string]>([
    ['Warehouse', '{ArrowDown}', 'shop'],
    ['users', '{ArrowDown}', 'Views'],
    ['Functions', '{ArrowDown}', errorRowName],
    ['Offline', '{ArrowDown}', 'Offline'],
    ['shop', '{ArrowUp}', 'Warehouse'],
    ['Warehouse', '{ArrowUp}', 'Warehouse'],
    ['users', '{Home}', 'Warehouse'],
    ['shop', '{End}', 'Offline'],
    ['Tables', '{ArrowRight}', 'orders'],
    ['orders', '{ArrowLeft}', 'Tables'],
    [errorRowName, '{ArrowLeft}', 'Functions'],
    ['archive', '{ArrowLeft}', 'Warehouse'],
    ['Offline', '{ArrowLeft}', 'Offline'],
  ])('from %s, %s goes to %s', async (from, keys, to) => {
    const { store } = renderSample();
    expect(await press(from, keys)).toBe(true);
    expect(focusedName()).toBe(to);
    expect(store.getState().focusedId).toBe(document.activeElement?.getAttribute('data-tree-id'));
  });

  it('does not move into the children of a collapsed row, nor past a row that has none', async () => {
    renderSample();
    expect(await press('Views', '{ArrowDown}')).toBe(true);
    expect(focusedName()).toBe('Functions');
    expect(await press('orders', '{ArrowRight}')).toBe(false);
    expect(focusedName()).toBe('orders');
  });
});

describe('expanding, activating and menus', () => {
  it.each<[string, string, string, boolean]>([
    ['Right expands a collapsed row and stays on it', 'Views', '{ArrowRight}', true],
    ['Left collapses an expanded row and stays on it', 'Tables', '{ArrowLeft}', false],
    ['Enter toggles a folder', 'Tables', '{Enter}', false],
    ['Space toggles a folder', 'Views', ' ', true],
    ['Left collapses an open connection', 'Warehouse', '{ArrowLeft}', false],
  ])('%s', async (_case, from, keys, open) => {
    renderSample();
    await press(from, keys);
    expect(focusedName()).toBe(from);
    expect(item(from).getAttribute('aria-expanded')).toBe(String(open));
  });

  it.each<[string, string, string, (s: ReturnType<typeof sampleTree>) => ExplorerNode]>([
    ['Enter on a table opens it', 'orders', '{Enter}', (s) => s.orders],
    ['Space on a view opens it', 'order_view', ' ', (s) => s.orderView],
    ['Enter on a partitioned table opens it rather than expanding it', 'events range', '{Enter}', (s) => s.events],
    ['Right on a closed connection connects it', 'Offline', '{ArrowRight}', (s) => s.offline],
    ['Enter on a closed connection connects it', 'Offline', '{Enter}', (s) => s.offline],
  ])('%s', async (_case, from, keys, node) => {
    const { sample, handlers } = renderSample((s) => {
      s.state.expanded = new Set(s.state.expanded).add(s.views.id);
    });
    expect(await press(from, keys)).toBe(true);
    expect(handlers.handleDoubleClick).toHaveBeenCalledWith(node(sample));
    expect(handlers.toggleExpand).not.toHaveBeenCalled();
  });

  it('retries a failed load with Enter on its error row', async () => {
    const { sample, handlers } = renderSample();
    await press(errorRowName, '{Enter}');
    expect(handlers.loadChildren).toHaveBeenCalledWith(sample.functions);
    await vi.waitFor(() => expect(screen.getByRole('treeitem', { name: 'total() → numeric' })).toBeTruthy());
  });

  it('does nothing for Enter on "(empty)"', async () => {
    const { handlers } = renderSample((s) => {
      s.state.childrenMap = new Map(s.state.childrenMap).set(s.views.id, []);
      s.state.expanded = new Set(s.state.expanded).add(s.views.id);
    });
    await press('(empty)', '{Enter}');
    expect(Object.values(handlers).every((handler) => handler.mock.calls.length === 0)).toBe(true);
  });

  it.each(['{Shift>}{F10}{/Shift}', '{ContextMenu}'])('opens the row menu under the row with %s', async (keys) => {
    const { sample, handlers } = renderSample();
    expect(await press('users', keys)).toBe(true);
    expect(handlers.openContextMenuFor).toHaveBeenCalledWith(sample.users, item('users'));
  });

  it("leaves keys with Ctrl, Alt or Meta, and keys on a row's buttons, to others", async () => {
    const { handlers } = renderSample();
    expect(await press('shop', '{Control>}{ArrowDown}{/Control}')).toBe(false);
    expect(await press('shop', '{Alt>}{ArrowLeft}{/Alt}')).toBe(false);
    expect(focusedName()).toBe('shop');
    expect(item('shop').getAttribute('aria-expanded')).toBe('true');

    const newQuery = within(item('shop')).getByRole('button', { name: 'New query on shop' });
    act(() => newQuery.focus());
    await userEvent.setup().keyboard('{ArrowDown}{ArrowLeft}');
    expect(document.activeElement).toBe(newQuery);
    expect(handlers.toggleExpand).not.toHaveBeenCalled();
  });

  it('renames with F2 where the row can be renamed, and marks keyboard use on the tree', async () => {
    const rename = vi.fn();
    const { TreeContext, useExplorerTree, useTreeRow } = treeContext;
    function FolderLikeRow() {
      const { rowProps } = useTreeRow(folderRowId('Prod'), {
        expandable: true,
        expanded: true,
        toggle: () => {},
        activate: () => {},
        openMenu: () => {},
        rename,
      });
      return <div role="treeitem" aria-level={1} aria-label="Prod folder" {...rowProps} />;
    }
    const store = createExplorerTreeStore();
    function Tree() {
      const { context, treeProps } = useExplorerTree(store, {} as ExplorerHandlers);
      return (
        <TreeContext.Provider value={context}>
          <div {...treeProps} aria-label="Connections">
            <FolderLikeRow />
          </div>
        </TreeContext.Provider>
      );
    }
    render(<Tree />);
    expect(store.getState().focusedId).toBe(folderRowId('Prod'));
    expect(await press('Prod folder', '{F2}')).toBe(true);
    expect(rename).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('tree').getAttribute('data-keyboard')).toBe('true');
    fireEvent.pointerDown(item('Prod folder'));
    expect(screen.getByRole('tree').getAttribute('data-keyboard')).toBe('false');
  });
});

describe('the roving tab stop', () => {
  const tabStops = () => screen.getAllByRole('treeitem').filter((row) => row.tabIndex === 0);

  it("starts on the first row and follows the focus, with the row's buttons", async () => {
    const { store } = renderSample();
    expect(tabStops().map((row) => row.getAttribute('aria-label'))).toEqual(['Warehouse']);
    const newQuery = within(item('shop')).getByRole('button', { name: 'New query on shop' });
    expect(newQuery.tabIndex).toBe(-1);
    await userEvent.setup().click(item('shop'));
    expect(store.getState().focusedId).toBe(sampleTree().shop.id);
    expect(tabStops().map((row) => row.getAttribute('aria-label'))).toEqual(['shop']);
    expect(newQuery.tabIndex).toBe(0);
  });

  it("keeps the focus where it was when a row's own button takes it", async () => {
    const { store } = renderSample();
    act(() => item('users').focus());
    act(() => within(item('shop')).getByRole('button', { name: 'New query on shop' }).focus());
    expect(store.getState().focusedId).toBe(sampleTree().users.id);
  });

  it.each<[string, (context: ReturnType<typeof renderSample>) => void]>([
    ['its parent collapses under the pointer', ({ sample }) => fireEvent.click(item(sample.tables.label).querySelector('.tree-chevron')!)],
    ['the filter hides it', ({ store }) => store.setState({ filter: filterFromInput('user', { tables: true, views: true, functions: true }) })],
  ])('moves to the first row when the focused row goes because %s', async (_case, hide) => {
    const context = renderSample();
    act(() => item('orders').focus());
    act(() => hide(context));
    expect(screen.queryByRole('treeitem', { name: 'orders' })).toBeNull();
    await vi.waitFor(() => expect(tabStops().map((row) => row.getAttribute('aria-label'))).toEqual(['Warehouse']));
    expect(context.store.getState().focusedId).toBe(context.sample.warehouse.id);
  });
});

describe('rows a long list has not mounted', () => {
  const mountedTables = () => screen.queryAllByRole('treeitem', { name: /^t\d+$/ }).length;

  // The Tables folder, last in the tree, holds 500 tables; the sidebar scrolls.
  function renderLong() {
    return renderSample(
      (s) => {
        s.state.childrenMap = new Map([
          [s.warehouse.id, [s.shop]],
          [s.shop.id, [s.tables]],
          [s.tables.id, tableNodes(500)],
        ]);
        s.state.expanded = new Set([s.warehouse.id, s.shop.id, s.tables.id]);
        s.top = [s.top[1], s.top[0]];
      },
      { scrolls: true },
    );
  }

  it('reaches the last table with End and the first row with Home, mounting only what it needs', async () => {
    const { store } = renderLong();
    expect(mountedTables()).toBe(17);
    expect(await press('Tables', '{End}')).toBe(true);
    expect(focusedName()).toBe('t499');
    expect(store.getState().focusedId).toBe(objectNodeId('pg', 'shop', 'public', 't499'));
    expect(item('t499').getAttribute('aria-posinset')).toBe('500');
    expect(mountedTables()).toBe(19);
    await press('t499', '{ArrowUp}');
    expect(focusedName()).toBe('t498');
    await press('t498', '{Home}');
    expect(focusedName()).toBe('Offline');
  });

  it('Down from the last mounted row mounts the next hidden row and moves to it', async () => {
    renderLong();
    expect(await press('t16', '{ArrowDown}')).toBe(true);
    expect(focusedName()).toBe('t17');
  });

  it('Right from a folder whose first rows are scrolled away mounts the first one and moves to it', async () => {
    renderLong();
    // The layout a browser reports with the sidebar scrolled to the middle of the list.
    const list = document.querySelector<HTMLElement>('.tree-virtual-list')!;
    const scroller = document.querySelector<HTMLElement>('.sidebar-content')!;
    list.getBoundingClientRect = () => ({ top: -9000, bottom: 9500, height: 18500 }) as DOMRect;
    scroller.getBoundingClientRect = () => ({ top: 0, bottom: 600, height: 600 }) as DOMRect;
    fireEvent.scroll(scroller);
    await vi.waitFor(() => expect(screen.queryByRole('treeitem', { name: 't0' })).toBeNull());
    expect(screen.getByRole('treeitem', { name: 't250' })).toBeTruthy();
    expect(await press('Tables', '{ArrowRight}')).toBe(true);
    expect(focusedName()).toBe('t0');
    expect(item('t0').getAttribute('aria-posinset')).toBe('1');
  });

  it('keeps the focused row (and so the focus) when the window scrolls over it', async () => {
    const { store } = renderLong();
    act(() => store.setState({ focusedId: objectNodeId('pg', 'shop', 'public', 't300') }));
    const row = item('t300');
    act(() => row.focus());
    // The layout a browser reports once the focus has brought the row into view.
    const list = document.querySelector<HTMLElement>('.tree-virtual-list')!;
    const scroller = document.querySelector<HTMLElement>('.sidebar-content')!;
    list.getBoundingClientRect = () => ({ top: -11000, bottom: 7500, height: 18500 }) as DOMRect;
    scroller.getBoundingClientRect = () => ({ top: 0, bottom: 600, height: 600 }) as DOMRect;
    fireEvent.scroll(scroller);
    await vi.waitFor(() => expect(screen.queryByRole('treeitem', { name: 't0' })).toBeNull());
    expect(document.querySelectorAll('[data-tree-gap]')).toHaveLength(2);
    expect(item('t300')).toBe(row);
    expect(document.activeElement).toBe(row);
  });

  it('goes up from a hidden stretch into its last row', async () => {
    const { store } = renderLong();
    act(() => store.setState({ focusedId: objectNodeId('pg', 'shop', 'public', 't300') }));
    await press('t300', '{ArrowUp}');
    expect(focusedName()).toBe('t299');
    act(() => store.setState({ focusedId: objectNodeId('pg', 'shop', 'public', 't300') }));
    await press('t300', '{ArrowUp}{ArrowUp}');
    expect(focusedName()).toBe('t298');
  });
});

describe('where menus open', () => {
  afterEach(() => applyZoom(100));

  it('opens at the pointer, or under the row from the keyboard, in unzoomed pixels, returning focus to the row', () => {
    applyZoom(200);
    const open = vi.fn();
    const { handleContextMenu, openContextMenuFor } = keyboard.nodeMenuOpeners(open);
    const row = document.createElement('div');
    row.getBoundingClientRect = () => ({ left: 40, bottom: 100, width: 600 }) as DOMRect;
    const node = sampleTree().orders;
    const event = {
      clientX: 300,
      clientY: 80,
      currentTarget: row,
      preventDefault: vi.fn(),
      stopPropagation: vi.fn(),
    } as unknown as React.MouseEvent;
    handleContextMenu(event, node);
    expect(event.preventDefault).toHaveBeenCalled();
    expect(event.stopPropagation).toHaveBeenCalled();
    openContextMenuFor(node, row);
    row.getBoundingClientRect = () => ({ left: 40, bottom: 100, width: 100 }) as DOMRect;
    openContextMenuFor(node, row);
    expect(open.mock.calls).toEqual([
      [node, { x: 150, y: 40 }, row],
      [node, { x: 80, y: 50 }, row],
      [node, { x: 45, y: 50 }, row],
    ]);
  });

  // At 200 % in a window 1024 pixels wide, a row drawn at 80..1280 by 200 window pixels: Chromium
  // reports its rectangle in window pixels, the real window's WebKit (zooming the root element)
  // already in the page's own pixels, which must not be divided by the zoom again.
  it.each([
    { units: 'window', rootWidth: 1024, rect: { left: 80, bottom: 200, width: 1200 } },
    { units: 'page', rootWidth: 512, rect: { left: 40, bottom: 100, width: 600 } },
  ])('opens from the keyboard under the row whose rectangle is in $units pixels', ({ rootWidth, rect }) => {
    applyZoom(200);
    const root = document.documentElement;
    const rootRect = vi.spyOn(root, 'getBoundingClientRect').mockReturnValue({ width: rootWidth } as DOMRect);
    try {
      const row = document.createElement('div');
      row.getBoundingClientRect = () => rect as DOMRect;
      const open = vi.fn();
      keyboard.nodeMenuOpeners(open).openContextMenuFor(sampleTree().orders, row);
      // The row's start plus 60 page pixels (120 window pixels), at its bottom.
      expect(open.mock.calls[0][1]).toEqual({ x: 100, y: 100 });
    } finally {
      rootRect.mockRestore();
    }
  });
});
