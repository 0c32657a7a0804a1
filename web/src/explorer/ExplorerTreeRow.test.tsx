// @vitest-environment jsdom
// The explorer rows on the real tree store and operations: what a row shows and announces, what a
// click does, what stands under an open row (error, "(empty)", a window for long lists), the
// filter, and that rows redraw only for their own slice.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringBridge, type BridgeAnswer, type BridgeArgs } from '../../tests/fixtures/answeringBridge';
import { loadTreeHarness, sampleTree, tableNodes } from '../../tests/fixtures/explorerTreeHarness';
import { emptyRowId, errorRowId, objectNodeId } from '../lib/nodeIds';
import type { ExplorerNode } from './explorerNode';
import { filterFromInput } from './filterMatcher';
import { groupPartitions } from './partitions';
import type { ExplorerHandlers } from './TreeContext';

const calls: { command: string; args: BridgeArgs }[] = [];
let answers: Record<string, BridgeAnswer> = {};
let harness: Awaited<ReturnType<typeof loadTreeHarness>>;
let ExplorerTreeRow: typeof import('./ExplorerTreeRow').ExplorerTreeRow;

beforeAll(async () => {
  installAnsweringBridge(calls, () => answers);
  harness = await loadTreeHarness();
  ({ ExplorerTreeRow } = await import('./ExplorerTreeRow'));
});

beforeEach(() => {
  calls.length = 0;
  answers = {};
});

afterEach(cleanup);

const item = (name: string | RegExp) => screen.getByRole('treeitem', { name });
// Plain selectors where rows are many: role queries compute far more than these tests need.
// Hundreds of rows in a busy test run can take seconds to draw.
const longListTimeoutMs = 20_000;
const rowElements = () => Array.from(document.querySelectorAll<HTMLElement>('[role="treeitem"]'));
const names = () => rowElements().map((row) => row.getAttribute('aria-label'));

describe('what rows show', () => {
  it('lays out the open tree in document order, with levels, positions and open states', () => {
    const sample = sampleTree();
    harness.renderTree(sample.top, sample.state);
    const rows = screen
      .getAllByRole('treeitem')
      .map((row) => [
        row.getAttribute('aria-label'),
        row.getAttribute('aria-level'),
        `${row.getAttribute('aria-posinset')}/${row.getAttribute('aria-setsize')}`,
        row.getAttribute('aria-expanded'),
        row.style.paddingLeft,
      ]);
    expect(rows).toEqual([
      ['Warehouse', '1', '1/2', 'true', '6px'],
      ['shop', '2', '1/2', 'true', '18px'],
      ['Tables', '3', '1/3', 'true', '30px'],
      ['orders', '4', '1/3', null, '42px'],
      ['events range', '4', '2/3', 'false', '42px'],
      ['users', '4', '3/3', null, '42px'],
      ['Views', '3', '2/3', 'false', '30px'],
      ['Functions', '3', '3/3', 'true', '30px'],
      ["Couldn't load Functions: permission denied", '4', '1/1', null, '42px'],
      ['archive', '2', '2/2', 'false', '18px'],
      ['Offline', '1', '2/2', null, '6px'],
    ]);
  });

  it('marks each row with its id, and its kind with an icon class; leaves get a spacer, closed connections neither', () => {
    const sample = sampleTree();
    harness.renderTree(sample.top, sample.state);
    const kinds = screen
      .getAllByRole('treeitem')
      .map((row) => [
        row.getAttribute('data-tree-id'),
        row.querySelector('.tree-icon')?.className.replace('tree-icon ', '') ?? null,
        row.querySelector('.tree-chevron') ? 'chevron' : row.querySelector('.tree-chevron-spacer') ? 'spacer' : 'none',
      ]);
    expect(kinds).toEqual([
      [sample.warehouse.id, 'icon-connection', 'chevron'],
      [sample.shop.id, 'icon-database', 'chevron'],
      [sample.tables.id, 'icon-folder', 'chevron'],
      [sample.orders.id, 'icon-table', 'spacer'],
      [sample.events.id, 'icon-table', 'chevron'],
      [sample.users.id, 'icon-table', 'spacer'],
      [sample.views.id, 'icon-folder', 'chevron'],
      [sample.functions.id, 'icon-folder', 'chevron'],
      [errorRowId(sample.functions.id), null, 'none'],
      [sample.archive.id, 'icon-database', 'chevron'],
      [sample.offline.id, 'icon-connection', 'none'],
    ]);
  });

  it("shows a partitioned table's strategy chip, warnings, group count and default partition", async () => {
    const sample = sampleTree();
    const { ops } = harness.renderTree(sample.top, sample.state);
    const events = item('events range');
    expect(within(events).getByRole('button', { name: 'range' }).title).toBe('Open Partitions view');
    expect(within(events).getByRole('img').getAttribute('aria-label')).toBe('Default partition has rows — likely a bound mismatch');
    await act(() => ops.expandNode(sample.events));
    // The group shows its count only once it was expanded and so has an entry of its own.
    expect(names()).toContain('Partitions');
    await act(() => ops.expandNode(sample.events.preloadedChildren![0]));
    const group = item('Partitions 2');
    expect(within(group).getByText('2').className).toBe('tree-meta');
    const fallback = item('ev_default default');
    expect(fallback.className).toContain('tree-node-default-partition');
    expect(within(fallback).getByText('default').title).toBe('Default partition');
  });

  it('names the skew warning when the default partition holds no rows', () => {
    const skewed: ExplorerNode = { ...sampleTree().orders, hasSkewWarning: true };
    const sample = sampleTree();
    sample.state.childrenMap = new Map(sample.state.childrenMap).set(sample.tables.id, [skewed]);
    harness.renderTree(sample.top, sample.state);
    expect(within(item('orders')).getByRole('img', { name: 'Partition sizes are skewed' }).title).toBe('Partition sizes are skewed');
  });

  it('spins the icon of a loading node and shows nothing beneath it until its children come', async () => {
    const sample = sampleTree();
    let release = () => {};
    answers.list_schemas = () => new Promise((resolve) => (release = () => resolve([{ name: 'public' }, { name: 'sales' }])));
    harness.renderTree(sample.top, sample.state);
    fireEvent.click(item('archive').querySelector('.tree-chevron')!);
    expect(item('archive').querySelector('.spin')).not.toBeNull();
    expect(item('archive').getAttribute('aria-expanded')).toBe('true');
    expect(names()).not.toContain('public');
    await act(async () => release());
    expect(item('archive').querySelector('.spin')).toBeNull();
    expect(names()).toEqual(expect.arrayContaining(['public', 'sales']));
  });

  it('keeps showing what is cached under a node while a visible refresh of it runs', async () => {
    const sample = sampleTree();
    let release = () => {};
    answers.list_schemas = () => new Promise((resolve) => (release = () => resolve([{ name: 'public' }])));
    answers.list_tables = () => [{ name: 'orders', schema: 'public', table_type: 'BASE TABLE' }];
    answers.list_functions = () => [];
    const { ops } = harness.renderTree(sample.top, sample.state);
    let refreshing: Promise<void> = Promise.resolve();
    act(() => {
      refreshing = ops.refreshNode(sample.shop);
    });
    expect(item('shop').querySelector('.spin')).not.toBeNull();
    expect(names()).toEqual(expect.arrayContaining(['Tables', 'orders', 'Views', 'Functions']));
    await act(async () => {
      release();
      await refreshing;
    });
    expect(item('shop').querySelector('.spin')).toBeNull();
    expect(names()).toEqual(expect.arrayContaining(['Tables', 'orders', 'Views', 'Functions', '(empty)']));
  });

  it('retries a failed load from the error row, clearing the error while it runs', async () => {
    const sample = sampleTree();
    let release = () => {};
    answers.list_functions = () =>
      new Promise((resolve) => (release = () => resolve([{ name: 'total', schema: 'public', return_type: 'numeric', language: 'sql', kind: 'function' }])));
    const { handlers } = harness.renderTree(sample.top, sample.state);
    expect(screen.getByText("Couldn't load: permission denied").title).toBe('permission denied');
    await userEvent.setup().click(screen.getByRole('button', { name: 'Retry loading Functions' }));
    expect(handlers.loadChildren).toHaveBeenCalledWith(sample.functions);
    expect(screen.queryByText("Couldn't load: permission denied")).toBeNull();
    expect(item('Functions').querySelector('.spin')).not.toBeNull();
    await act(async () => release());
    expect(names()).toContain('total() → numeric');
  });

  it('shows "(empty)" under an open node without children', () => {
    const sample = sampleTree();
    sample.state.childrenMap = new Map(sample.state.childrenMap).set(sample.views.id, []);
    sample.state.expanded = new Set(sample.state.expanded).add(sample.views.id);
    harness.renderTree(sample.top, sample.state);
    const empty = item('(empty)');
    expect(empty.getAttribute('data-tree-id')).toBe(emptyRowId(sample.views.id));
    expect(empty.getAttribute('aria-level')).toBe('4');
  });

  it.each([
    [200, 200, false],
    [201, 17, true],
  ])(
    'mounts a list of %i children as %i rows (windowed: %s) in a scrolling sidebar',
    (count, mounted, windowed) => {
      const sample = sampleTree();
      sample.state.childrenMap = new Map(sample.state.childrenMap).set(sample.tables.id, tableNodes(count));
      harness.renderTree(sample.top, sample.state, { scrolls: true });
      const tables = rowElements().filter((row) => /^t\d+$/.test(row.getAttribute('aria-label') ?? ''));
      expect(tables).toHaveLength(mounted);
      expect(tables.every((row) => row.getAttribute('aria-setsize') === String(count))).toBe(true);
      const gap = document.querySelector('[data-tree-gap]');
      expect(gap !== null).toBe(windowed);
      if (gap) {
        expect(gap.getAttribute('data-gap-first')).toBe(objectNodeId('pg', 'shop', 'public', 't17'));
        expect(gap.getAttribute('data-gap-last')).toBe(objectNodeId('pg', 'shop', 'public', `t${count - 1}`));
        expect(gap.getAttribute('aria-hidden')).toBe('true');
        expect((gap as HTMLElement).style.height).toBe(`${(count - 17) * 37 - 1}px`);
      }
    },
    longListTimeoutMs,
  );

  it(
    'mounts every item of a long list when nothing scrolls',
    () => {
      const sample = sampleTree();
      sample.state.childrenMap = new Map(sample.state.childrenMap).set(sample.tables.id, tableNodes(201));
      harness.renderTree(sample.top, sample.state);
      expect(document.querySelector('[data-tree-gap]')).toBeNull();
      expect(names().filter((name) => /^t\d+$/.test(name ?? ''))).toHaveLength(201);
    },
    longListTimeoutMs,
  );

  it('keeps the focused row of a long list mounted with its neighbours, at its real position', () => {
    const sample = sampleTree();
    sample.state.childrenMap = new Map(sample.state.childrenMap).set(sample.tables.id, tableNodes(500));
    sample.state.focusedId = objectNodeId('pg', 'shop', 'public', 't300');
    harness.renderTree(sample.top, sample.state, { scrolls: true });
    expect(item('t300').getAttribute('aria-posinset')).toBe('301');
    expect(item('t300').tabIndex).toBe(0);
    expect(
      names()
        .filter((name) => /^t\d+$/.test(name ?? ''))
        .slice(-3),
    ).toEqual(['t299', 't300', 't301']);
    expect(document.querySelectorAll('[data-tree-gap]')).toHaveLength(2);
  });

  it('keeps a focused row nested under an item of a long list mounted, with that item', () => {
    const sample = sampleTree();
    const [partitioned] = groupPartitions(
      [
        { name: 't300', schema: 'public', table_type: 'BASE TABLE', partition_strategy: 'list' },
        { name: 't300_eu', schema: 'public', table_type: 'BASE TABLE', parent_table: 'public.t300' },
      ],
      { connectionId: 'pg', database: 'shop', schema: 'public' },
    );
    const group = partitioned.preloadedChildren![0];
    const tables = tableNodes(500);
    tables[300] = partitioned;
    sample.state.childrenMap = new Map(sample.state.childrenMap).set(sample.tables.id, tables).set(group.id, group.preloadedChildren!);
    sample.state.expanded = new Set(sample.state.expanded).add(partitioned.id).add(group.id);
    sample.state.focusedId = group.preloadedChildren![0].id;
    harness.renderTree(sample.top, sample.state, { scrolls: true });
    expect(item('t300_eu').tabIndex).toBe(0);
    expect(
      names()
        .filter((name) => /^t\d+/.test(name ?? ''))
        .slice(-4),
    ).toEqual(['t299', 't300 list', 't300_eu', 't301']);
  });
});

describe('filter', () => {
  it('opens containers holding matches, shows only matching children, and restores the expansion when cleared', () => {
    const sample = sampleTree();
    const { store } = harness.renderTree(sample.top, { ...sample.state, expanded: new Set([sample.warehouse.id]) });
    expect(names()).toEqual(['Warehouse', 'shop', 'archive', 'Offline']);
    act(() => store.setState({ filter: filterFromInput('ORD', { tables: true, views: true, functions: true }) }));
    expect(names()).toEqual(['Warehouse', 'shop', 'Tables', 'orders', 'Views', 'order_view', 'Offline']);
    expect(store.getState().expanded).toEqual(new Set([sample.warehouse.id]));
    act(() => store.setState({ filter: filterFromInput('', { tables: true, views: true, functions: true }) }));
    expect(names()).toEqual(['Warehouse', 'shop', 'archive', 'Offline']);
  });

  it('leaves a container whose own label holds the text as it was', () => {
    const sample = sampleTree();
    const { store } = harness.renderTree(sample.top, sample.state);
    act(() => store.setState({ filter: filterFromInput('ev', { tables: true, views: true, functions: true }) }));
    expect(item('events range').getAttribute('aria-expanded')).toBe('false');
    expect(names()).not.toContain('Partitions');
  });

  it('opens a partitioned table holding a match, but not its never opened partition group', async () => {
    const sample = sampleTree();
    const { store } = harness.renderTree(sample.top, sample.state);
    act(() => store.setState({ filter: filterFromInput('ev_1', { tables: true, views: true, functions: true }) }));
    expect(names()).toEqual(['Warehouse', 'shop', 'Tables', 'events range', 'Partitions', 'Offline']);
    expect(item('Partitions').getAttribute('aria-expanded')).toBe('false');

    fireEvent.click(item('Partitions'));
    await act(async () => {});
    expect(names()).toEqual(['Warehouse', 'shop', 'Tables', 'events range', 'Partitions 2', 'ev_1', 'Offline']);
    expect(item('Partitions 2').getAttribute('aria-expanded')).toBe('true');
  });

  it('hides a kind switched off, and shows nothing under an open node whose children all hide', () => {
    const sample = sampleTree();
    const { store } = harness.renderTree(sample.top, sample.state);
    act(() => store.setState({ filter: filterFromInput('', { tables: false, views: true, functions: true }) }));
    expect(names()).not.toContain('Tables');
    expect(names()).not.toContain('orders');
    act(() => store.setState({ filter: filterFromInput('zzz', { tables: true, views: true, functions: true }) }));
    expect(names()).toEqual(['Warehouse', 'Offline']);
  });
});

type Sample = ReturnType<typeof sampleTree>;
type Gesture = [string, (sample: Sample) => HTMLElement, 'click' | 'dblclick', (sample: Sample) => [keyof ExplorerHandlers, unknown[]][]];

describe('mouse', () => {
  it.each<Gesture>([
    ['a click on a table opens it', () => item('orders'), 'click', (s) => [['handleDoubleClick', [s.orders]]]],
    ['a click on a partitioned table opens it, not expands it', () => item('events range'), 'click', (s) => [['handleDoubleClick', [s.events]]]],
    ['its chevron only expands it', () => item('events range').querySelector<HTMLElement>('.tree-chevron')!, 'click', (s) => [['toggleExpand', [s.events]]]],
    [
      'its strategy chip only opens the partitions view',
      () => within(item('events range')).getByRole('button', { name: 'range' }),
      'click',
      (s) => [['handleOpenPartitions', [s.events]]],
    ],
    ['a click on a folder toggles it', () => item('Tables'), 'click', (s) => [['toggleExpand', [s.tables]]]],
    ['a click on a closed connection does nothing', () => item('Offline'), 'click', () => []],
    ['a double click on a closed connection connects it', () => item('Offline'), 'dblclick', (s) => [['handleDoubleClick', [s.offline]]]],
    ['a double click on a table adds nothing to its clicks', () => item('orders'), 'dblclick', () => []],
    ['a double click on a database is handed on', () => item('shop'), 'dblclick', (s) => [['handleDoubleClick', [s.shop]]]],
    [
      'New Query opens a query on the database, without toggling it',
      () => within(item('shop')).getByRole('button', { name: 'New query on shop' }),
      'click',
      () => [['handleOpenQueryTab', ['pg', '#ff8800', 'shop']]],
    ],
  ])('%s', (_case, target, gesture, expected) => {
    const sample = sampleTree();
    const { handlers } = harness.renderTree(sample.top, sample.state);
    const element = target(sample);
    if (gesture === 'click') fireEvent.click(element);
    else fireEvent.doubleClick(element);
    const made = Object.entries(handlers).flatMap(([name, fn]) => fn.mock.calls.map((args: unknown[]) => [name, args] as [string, unknown[]]));
    expect(made).toEqual(expected(sample));
  });

  it('hands the context-menu event of a row to the explorer with its node', () => {
    const sample = sampleTree();
    const { handlers } = harness.renderTree(sample.top, sample.state);
    fireEvent.contextMenu(item('users'));
    expect(handlers.handleContextMenu).toHaveBeenCalledWith(expect.objectContaining({ type: 'contextmenu' }), sample.users);
  });
});

describe('redrawing', () => {
  it('redraws a row only for its own slice, never for new handler functions', () => {
    const sample = sampleTree();
    const actions = vi.fn(() => null);
    const top = [sample.top[0], { ...sample.top[1], renderActions: actions }];
    const { store, rerender, handlers } = harness.renderTree(top, sample.state);
    const drawn = actions.mock.calls.length;
    act(() => store.setState({ childrenMap: new Map(store.getState().childrenMap).set(sample.views.id, []) }));
    act(() => store.setState({ expanded: new Set(store.getState().expanded).add(sample.archive.id) }));
    rerender({ ...handlers });
    expect(actions.mock.calls.length).toBe(drawn);
    act(() => store.setState({ focusedId: sample.offline.id }));
    expect(actions.mock.calls.length).toBe(drawn + 1);
    expect(actions).toHaveBeenLastCalledWith(0);
  });

  it('refuses to draw a row outside a tree', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<ExplorerTreeRow node={sampleTree().orders} depth={0} level={1} posinset={1} setsize={1} />)).toThrow(
      'Tree rows must render inside TreeContext',
    );
    vi.restoreAllMocks();
  });
});
