// @vitest-environment jsdom
// The tree store's operations against a stand-in command bridge that answers from a small catalog
// the test edits (the real backend is driven by the browser suite): children by kind, loading,
// refreshes and what they keep, and the schema-version watch.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringBridge, type BridgeAnswer, type BridgeArgs } from '../../tests/fixtures/answeringBridge';
import { connectionRecord, sqliteConnectionRecord } from '../../tests/fixtures/connectionRecord';
import {
  connectionNodeId,
  databaseNodeId,
  folderNodeId,
  functionNodeId,
  objectNodeId,
  partitionGroupNodeId,
  partitionNodeId,
  schemaNodeId,
} from '../lib/nodeIds';
import type { ExplorerNode } from './explorerNode';
import type { TableInfo } from '../lib/records';

type StoreModule = typeof import('./explorerTreeStore');
let createExplorerTreeStore: StoreModule['createExplorerTreeStore'];
let createExplorerOperations: StoreModule['createExplorerOperations'];
let connectionStore: typeof import('../lib/connectionStore').connectionStore;
let toastStore: typeof import('../lib/toastStore').toastStore;

interface FunctionInfo {
  name: string;
  return_type: string;
  kind: string;
}

/** What the stand-in backend lists; keys are "connection", "connection/database", "connection/database/schema". */
interface Catalog {
  databases: Record<string, string[]>;
  schemas: Record<string, string[]>;
  tables: Record<string, TableInfo[]>;
  functions: Record<string, FunctionInfo[]>;
}

const calls: { command: string; args: BridgeArgs }[] = [];
let catalog: Catalog;
/** Failures by "command place" (place as in the catalog keys). */
let failures: Map<string, string>;
/** Calls that wait for the test to let them go, by "command place". */
let held: Map<string, Promise<void>>;

const placeOf = (args: BridgeArgs) => [args.connectionId, args.database, args.schema].filter((part) => part !== undefined).join('/');

function answering(command: string, list: (place: string) => unknown[] | undefined): BridgeAnswer {
  return async (args) => {
    const place = placeOf(args);
    await held.get(`${command} ${place}`);
    const failure = failures.get(`${command} ${place}`);
    if (failure !== undefined) throw failure;
    const entries = list(place);
    if (!entries) throw `Connection '${args.connectionId}' not found`;
    return entries;
  };
}

const answers: Record<string, BridgeAnswer> = {
  list_databases: answering('list_databases', (place) => catalog.databases[place]?.map((name) => ({ name }))),
  list_schemas: answering('list_schemas', (place) => catalog.schemas[place]?.map((name) => ({ name }))),
  list_tables: answering('list_tables', (place) => catalog.tables[place]),
  list_functions: answering('list_functions', (place) =>
    catalog.functions[place]?.map((entry) => ({ schema: place.split('/')[2], language: 'sql', ...entry })),
  ),
};

function hold(key: string): () => void {
  let release = () => {};
  held.set(key, new Promise<void>((resolve) => (release = resolve)));
  return () => {
    held.delete(key);
    release();
  };
}

const table = (name: string, extra: Partial<TableInfo> = {}): TableInfo => ({
  name,
  schema: 'public',
  table_type: 'BASE TABLE',
  ...extra,
});
const view = (name: string): TableInfo => table(name, { table_type: 'VIEW' });

beforeAll(async () => {
  installAnsweringBridge(calls, () => answers);
  // The command client looks the shell up once when it loads, so the modules are loaded only now.
  ({ createExplorerTreeStore, createExplorerOperations } = await import('./explorerTreeStore'));
  ({ connectionStore } = await import('../lib/connectionStore'));
  ({ toastStore } = await import('../lib/toastStore'));
});

const pg = connectionRecord('pg', { name: 'Warehouse', color: '#ff8800' });

beforeEach(() => {
  calls.length = 0;
  failures = new Map();
  held = new Map();
  catalog = {
    databases: { pg: ['template0', 'shop', 'template1', 'archive'] },
    schemas: { 'pg/shop': ['pg_catalog', 'public', 'information_schema', 'sales'], 'pg/archive': ['public'] },
    tables: {
      'pg/shop/public': [table('orders'), view('order_totals'), table('users'), table('pg_stat', { table_type: 'SYSTEM VIEW' })],
      'pg/shop/sales': [],
      'pg/archive/public': [table('old_orders')],
    },
    functions: { 'pg/shop/public': [{ name: 'total', return_type: 'numeric', kind: 'function' }] },
  };
  connectionStore.setState(connectionStore.getInitialState(), true);
  connectionStore.setState({ connections: [pg], activeConnections: new Set(['pg']) });
  toastStore.setState({ toasts: [] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const sent = (command: string) => calls.filter((call) => call.command === command).map((call) => placeOf(call.args));

function setUp() {
  const store = createExplorerTreeStore();
  const ops = createExplorerOperations(store);
  return { store, ops, state: () => store.getState() };
}

const connectionNode = (record = pg): ExplorerNode => ({
  id: connectionNodeId(record.id),
  label: record.name,
  type: 'connection',
  connectionId: record.id,
  connectionColor: record.color,
});
const databaseNode = (database: string): ExplorerNode => ({
  id: databaseNodeId('pg', database),
  label: database,
  type: 'database',
  connectionId: 'pg',
  connectionColor: pg.color,
  database,
});
const schemaNode = (database: string, schema: string): ExplorerNode => ({
  ...databaseNode(database),
  id: schemaNodeId('pg', database, schema),
  label: schema,
  type: 'schema',
  schema,
});
const folderNode = (database: string, schema: string, kind: 'tables' | 'views' | 'functions'): ExplorerNode => {
  const types = { tables: 'table-group', views: 'view-group', functions: 'function-group' } as const;
  const labels = { tables: 'Tables', views: 'Views', functions: 'Functions' };
  return { ...schemaNode(database, schema), id: folderNodeId('pg', database, schema, kind), label: labels[kind], type: types[kind] };
};

/** The children a node holds in the cache, as "type label" texts. */
const cachedChildren = (store: ReturnType<typeof setUp>['store'], id: string) =>
  store
    .getState()
    .childrenMap.get(id)
    ?.map((child) => `${child.type} ${child.label}`);

/** Opens the connection's shop database down to the public folders, as a user would. */
async function openShop(ops: ReturnType<typeof setUp>['ops']) {
  await ops.expandNode(connectionNode());
  await ops.expandNode(databaseNode('shop'));
  await ops.expandNode(schemaNode('shop', 'public'));
  await ops.expandNode(folderNode('shop', 'public', 'tables'));
  await ops.expandNode(folderNode('shop', 'public', 'views'));
}

describe('children by kind', () => {
  it.each<[string, () => ExplorerNode, string[], string[]]>([
    ['a connection: its databases without the templates, in order', connectionNode, ['database shop', 'database archive'], ['list_databases pg']],
    ['a database: its schemas without the system ones', () => databaseNode('shop'), ['schema public', 'schema sales'], ['list_schemas pg/shop']],
    [
      "a database with one schema: that schema's folders",
      () => databaseNode('archive'),
      ['table-group Tables', 'view-group Views', 'function-group Functions'],
      ['list_schemas pg/archive'],
    ],
    [
      'a schema: its three folders, without a backend call',
      () => schemaNode('shop', 'public'),
      ['table-group Tables', 'view-group Views', 'function-group Functions'],
      [],
    ],
    ['a Tables folder: only base tables', () => folderNode('shop', 'public', 'tables'), ['table orders', 'table users'], ['list_tables pg/shop/public']],
    ['a Views folder: only views', () => folderNode('shop', 'public', 'views'), ['view order_totals'], ['list_tables pg/shop/public']],
    [
      'a Functions folder: name, parentheses and return type',
      () => folderNode('shop', 'public', 'functions'),
      ['function total() → numeric'],
      ['list_functions pg/shop/public'],
    ],
  ])('%s', async (_case, node, children, backendCalls) => {
    const { store, ops } = setUp();
    await ops.loadChildren(node());
    expect(cachedChildren(store, node().id)).toEqual(children);
    expect(calls.map((call) => `${call.command} ${placeOf(call.args)}`)).toEqual(backendCalls);
  });

  it.each<[string, string[], string[]]>([
    ['only system schemas: all are shown', ['pg_catalog', 'information_schema'], ['schema pg_catalog', 'schema information_schema']],
    [
      'temporary schemas count as system schemas',
      ['pg_temp_1', 'pg_toast_temp_1', 'pg_temp_7', 'pg_toast_temp_7', 'pg_toast', 'app', 'pg_tempest'],
      ['schema app', 'schema pg_tempest'],
    ],
    ['no schemas at all: no children', [], []],
    [
      'only public besides system schemas: the folders, without a schema row',
      ['pg_catalog', 'public'],
      ['table-group Tables', 'view-group Views', 'function-group Functions'],
    ],
  ])('schemas: %s', async (_case, schemas, children) => {
    catalog.schemas['pg/shop'] = schemas;
    const { store, ops } = setUp();
    await ops.loadChildren(databaseNode('shop'));
    expect(cachedChildren(store, databaseNode('shop').id)).toEqual(children);
  });

  it('puts the folders of the only schema at the ids a schema row would give them', async () => {
    const { store, ops } = setUp();
    await ops.loadChildren(databaseNode('archive'));
    expect(
      store
        .getState()
        .childrenMap.get(databaseNode('archive').id)
        ?.map((child) => child.id),
    ).toEqual([
      folderNodeId('pg', 'archive', 'public', 'tables'),
      folderNodeId('pg', 'archive', 'public', 'views'),
      folderNodeId('pg', 'archive', 'public', 'functions'),
    ]);
  });

  it('copies the connection, its colour, the database and the schema into every child', async () => {
    const { store, ops } = setUp();
    await ops.loadChildren(folderNode('shop', 'public', 'tables'));
    expect(store.getState().childrenMap.get(folderNode('shop', 'public', 'tables').id)![0]).toEqual({
      id: objectNodeId('pg', 'shop', 'public', 'orders'),
      label: 'orders',
      type: 'table',
      connectionId: 'pg',
      connectionColor: '#ff8800',
      database: 'shop',
      schema: 'public',
      tableName: 'orders',
      tableType: 'BASE TABLE',
      partitionStrategy: null,
      isDefaultPartition: false,
      hasSkewWarning: false,
      hasDefaultPartitionRows: false,
    });
  });

  it('gives overloaded functions ids of their own', async () => {
    catalog.functions['pg/shop/public'] = [
      { name: 'area', return_type: 'integer', kind: 'function' },
      { name: 'area', return_type: 'numeric', kind: 'function' },
      { name: 'log_it', return_type: '', kind: 'procedure' },
    ];
    const { store, ops } = setUp();
    await ops.loadChildren(folderNode('shop', 'public', 'functions'));
    const children = store.getState().childrenMap.get(folderNode('shop', 'public', 'functions').id)!;
    expect(children.map((child) => [child.id, child.label, child.tableName, child.tableType])).toEqual([
      [functionNodeId('pg', 'shop', 'public', 'area'), 'area() → integer', 'area', 'function'],
      [functionNodeId('pg', 'shop', 'public', 'area', 2), 'area() → numeric', 'area', 'function'],
      [functionNodeId('pg', 'shop', 'public', 'log_it'), 'log_it() → ', 'log_it', 'procedure'],
    ]);
  });

  it("takes a partitioned table's and a partition group's children from what came with them", async () => {
    catalog.tables['pg/shop/public'] = [table('events', { partition_strategy: 'range' }), table('ev_1', { parent_table: 'public.events' })];
    const { store, ops } = setUp();
    await ops.loadChildren(folderNode('shop', 'public', 'tables'));
    const [events] = store.getState().childrenMap.get(folderNode('shop', 'public', 'tables').id)!;
    calls.length = 0;
    await ops.expandNode(events);
    const group = events.preloadedChildren![0];
    await ops.expandNode(group);
    expect(cachedChildren(store, events.id)).toEqual(['partition-group Partitions']);
    expect(cachedChildren(store, group.id)).toEqual(['table ev_1']);
    expect(calls).toEqual([]);
  });
});

describe('loading', () => {
  it('marks the node loading while its children are fetched, then caches them', async () => {
    const { ops, state } = setUp();
    const release = hold('list_databases pg');
    const loading = ops.loadChildren(connectionNode());
    expect(state().loadingNodes.has('pg')).toBe(true);
    release();
    await loading;
    expect(state().loadingNodes.size).toBe(0);
    expect(state().childrenMap.has('pg')).toBe(true);
  });

  it('records a failure by its message, keeps the cached list, and clears the error when retried', async () => {
    const { store, ops, state } = setUp();
    await ops.loadChildren(connectionNode());
    // The backend's text names the connection by its id; the page names it as the user saved it,
    // once the page itself holds the connection as closed.
    failures.set('list_databases pg', "Connection 'pg' not found");
    connectionStore.setState({ activeConnections: new Set() });
    await ops.loadChildren(connectionNode());
    expect(state().errorNodes.get('pg')).toBe('Connection "Warehouse" is not open');
    expect(cachedChildren(store, 'pg')).toEqual(['database shop', 'database archive']);
    expect(console.error).toHaveBeenCalledWith('Failed to load tree children:', 'Connection "Warehouse" is not open');

    failures.clear();
    const release = hold('list_databases pg');
    const retry = ops.loadChildren(connectionNode());
    expect(state().errorNodes.has('pg')).toBe(false);
    release();
    await retry;
    expect(state().errorNodes.has('pg')).toBe(false);
  });

  it('keeps the same words as they came while the connection is open: the server may have said them', async () => {
    const { ops, state } = setUp();
    failures.set('list_databases pg', "Connection 'pg' not found");
    await ops.loadChildren(connectionNode());
    expect(state().errorNodes.get('pg')).toBe("Connection 'pg' not found");
  });

  it('turns an error object into its message', async () => {
    const { ops, state } = setUp();
    answers.list_databases = async () => {
      throw new Error('socket closed');
    };
    try {
      await ops.loadChildren(connectionNode());
    } finally {
      answers.list_databases = answering('list_databases', (place) => catalog.databases[place]?.map((name) => ({ name })));
    }
    expect(state().errorNodes.get('pg')).toBe('socket closed');
  });

  it('expands once, loads only what is not cached, and keeps the cache when collapsed', async () => {
    const { store, ops, state } = setUp();
    await ops.expandNode(connectionNode());
    await ops.expandNode(connectionNode());
    expect(sent('list_databases')).toEqual(['pg']);

    await ops.toggleExpand(connectionNode());
    expect(state().expanded.has('pg')).toBe(false);
    expect(cachedChildren(store, 'pg')).toEqual(['database shop', 'database archive']);
    await ops.toggleExpand(connectionNode());
    expect(state().expanded.has('pg')).toBe(true);
    expect(sent('list_databases')).toEqual(['pg']);
  });

  it('does nothing for an expanded node, also when nothing is cached', async () => {
    const { store, ops } = setUp();
    store.setState({ expanded: new Set(['pg']) });
    const notified = vi.fn();
    store.subscribe(notified);
    await ops.expandNode(connectionNode());
    expect(calls).toEqual([]);
    expect(notified).not.toHaveBeenCalled();
  });

  it("opens the only database of a connection and loads it 50 ms after the connection's list", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const lite = sqliteConnectionRecord('lite', 'Notes');
    catalog.databases.lite = ['main'];
    catalog.schemas['lite/main'] = ['main'];
    const { store, ops, state } = setUp();
    const main = databaseNodeId('lite', 'main');
    await ops.expandNode(connectionNode(lite));
    expect(state().expanded.has(main)).toBe(true);
    expect(cachedChildren(store, 'lite')).toEqual(['database main']);
    await vi.advanceTimersByTimeAsync(49);
    expect(sent('list_schemas')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent('list_schemas')).toEqual(['lite/main']);
    expect(cachedChildren(store, main)).toEqual(['table-group Tables', 'view-group Views', 'function-group Functions']);

    // Loading the connection again reloads its database too, although it is cached.
    await ops.loadChildren(connectionNode(lite));
    await vi.advanceTimersByTimeAsync(50);
    expect(sent('list_schemas')).toEqual(['lite/main', 'lite/main']);
  });
});

describe('refresh', () => {
  it('finds a new table: replaces the list, reports a structural change and raises the version once', async () => {
    const { store, ops } = setUp();
    const stopWatching = ops.watchSchemaVersions();
    await openShop(ops);
    catalog.tables['pg/shop/public'] = [...catalog.tables['pg/shop/public'], table('zebra')];
    const fetchesBefore = calls.length;
    await ops.refreshConnection('pg', true);
    expect(cachedChildren(store, folderNode('shop', 'public', 'tables').id)).toEqual(['table orders', 'table users', 'table zebra']);
    expect(connectionStore.getState().schemaVersions.pg).toBe(1);
    // The version change the explorer raised itself refreshes nothing more.
    await Promise.resolve();
    const walk = calls.slice(fetchesBefore).map((call) => `${call.command} ${placeOf(call.args)}`);
    expect(walk).toEqual(['list_databases pg', 'list_schemas pg/shop', 'list_tables pg/shop/public', 'list_tables pg/shop/public']);
    stopWatching();
  });

  it.each<[string, (c: Catalog) => void, boolean, boolean]>([
    ['nothing changed: every list keeps its object', () => {}, false, false],
    [
      "a function's return type changed: the list is replaced, the structure is not",
      (c) => (c.functions['pg/shop/public'][0].return_type = 'bigint'),
      true,
      false,
    ],
    ['a table appeared: replaced and structural', (c) => c.tables['pg/shop/public'].push(table('zebra')), true, true],
    ['a view became a table: structural (kind and table type count)', (c) => (c.tables['pg/shop/public'][1] = table('order_totals')), true, true],
  ])('%s', async (_case, edit, replaced, structural) => {
    const { store, ops } = setUp();
    await openShop(ops);
    await ops.expandNode(folderNode('shop', 'public', 'functions'));
    const before = store.getState().childrenMap;
    edit(catalog);
    const changed = await ops.refreshSubtree(connectionNode(), true);
    const after = store.getState().childrenMap;
    expect(changed).toBe(structural);
    expect([...after.keys()].sort()).toEqual([...before.keys()].sort());
    const replacedIds = [...after.keys()].filter((id) => after.get(id) !== before.get(id));
    expect(replacedIds.length > 0).toBe(replaced);
    if (!replaced) expect(after).toBe(before);
  });

  it('counts a default partition that gained rows as a change of content, not of structure', async () => {
    catalog.tables['pg/shop/public'] = [
      table('events', { partition_strategy: 'list' }),
      table('ev_default', { parent_table: 'public.events', is_default_partition: true, row_count_estimate: 0 }),
    ];
    const { store, ops } = setUp();
    await openShop(ops);
    const tablesId = folderNode('shop', 'public', 'tables').id;
    expect(store.getState().childrenMap.get(tablesId)![0].hasDefaultPartitionRows).toBe(false);
    catalog.tables['pg/shop/public'][1].row_count_estimate = 1;
    expect(await ops.refreshSubtree(connectionNode(), true)).toBe(false);
    expect(store.getState().childrenMap.get(tablesId)![0].hasDefaultPartitionRows).toBe(true);
  });

  it('drops what vanished and what lies in a collapsed part of the subtree', async () => {
    const { store, ops, state } = setUp();
    await openShop(ops);
    await ops.expandNode(databaseNode('archive'));
    await ops.toggleExpand(databaseNode('archive'));
    catalog.schemas['pg/shop'] = ['sales'];
    await ops.refreshSubtree(connectionNode(), true);
    // Shop now has one schema, so its children are the sales folders; public's entries are gone.
    expect(cachedChildren(store, databaseNode('shop').id)).toEqual(['table-group Tables', 'view-group Views', 'function-group Functions']);
    expect([...state().childrenMap.keys()].sort()).toEqual(['pg', databaseNode('shop').id].sort());
    expect([...state().expanded].sort()).toEqual(['pg', databaseNode('shop').id].sort());
  });

  it('removes nothing when a fetch fails, goes on with the others, and toasts the first failure', async () => {
    const { store, ops, state } = setUp();
    await openShop(ops);
    await ops.expandNode(folderNode('shop', 'public', 'functions'));
    await ops.expandNode(schemaNode('shop', 'sales'));
    await ops.expandNode(folderNode('shop', 'sales', 'tables'));
    await ops.expandNode(databaseNode('archive'));
    const cachedBefore = [...state().childrenMap.keys()].sort();
    catalog.databases.pg = ['shop'];
    catalog.tables['pg/shop/public'] = [table('orders'), table('new_one')];
    failures.set('list_functions pg/shop/public', 'permission denied for function total');
    failures.set('list_tables pg/shop/sales', 'second failure');
    await ops.refreshSubtree(connectionNode(), false);

    expect(cachedChildren(store, folderNode('shop', 'public', 'tables').id)).toEqual(['table orders', 'table new_one']);
    expect(cachedChildren(store, 'pg')).toEqual(['database shop']);
    // The vanished archive database keeps its entries, as does everything else.
    expect([...state().childrenMap.keys()].sort()).toEqual(cachedBefore);
    expect(state().expanded.has(databaseNode('archive').id)).toBe(true);
    expect(toastStore.getState().toasts.map((toast) => [toast.type, toast.message])).toEqual([
      ['error', 'Couldn\'t refresh "Warehouse": permission denied for function total'],
    ]);
    expect(console.error).toHaveBeenCalledWith('Failed to refresh tree children:', 'second failure');

    failures.clear();
    await ops.refreshSubtree(connectionNode(), false);
    expect(state().childrenMap.has(databaseNode('archive').id)).toBe(false);
    expect(toastStore.getState().toasts).toHaveLength(1);
  });

  it.each([
    ['a visible refresh shows the spinner on its root and toasts a failure', false, true, 1],
    ['a silent refresh does neither', true, false, 0],
  ])('%s', async (_case, silent, spinner, toasts) => {
    const { ops, state } = setUp();
    await ops.expandNode(connectionNode());
    failures.set('list_databases pg', 'gone');
    const release = hold('list_databases pg');
    const refreshing = ops.refreshSubtree(connectionNode(), silent);
    expect(state().loadingNodes.has('pg')).toBe(spinner);
    release();
    await refreshing;
    expect(state().loadingNodes.size).toBe(0);
    expect(toastStore.getState().toasts).toHaveLength(toasts);
  });

  it('keeps an open partitioned table open, its partitions following the fresh list', async () => {
    catalog.tables['pg/shop/public'] = [
      table('events', { partition_strategy: 'range' }),
      table('ev_1', { parent_table: 'public.events' }),
      table('logs', { partition_strategy: 'hash' }),
      table('logs_1', { parent_table: 'public.logs' }),
    ];
    const { store, ops, state } = setUp();
    await openShop(ops);
    const tablesId = folderNode('shop', 'public', 'tables').id;
    const [events, logs] = state().childrenMap.get(tablesId)!;
    await ops.expandNode(events);
    await ops.expandNode(events.preloadedChildren![0]);
    await ops.expandNode(logs);
    const eventsGroup = partitionGroupNodeId(events.id);

    catalog.tables['pg/shop/public'].push(table('ev_2', { parent_table: 'public.events' }));
    expect(await ops.refreshSubtree(connectionNode(), true)).toBe(true);
    expect(state().expanded.has(events.id)).toBe(true);
    expect(state().expanded.has(eventsGroup)).toBe(true);
    expect(cachedChildren(store, eventsGroup)).toEqual(['table ev_1', 'table ev_2']);
    expect(
      state()
        .childrenMap.get(eventsGroup)!
        .map((node) => node.id),
    ).toEqual([partitionNodeId(eventsGroup, 'ev_1'), partitionNodeId(eventsGroup, 'ev_2')]);
    expect(state().expanded.has(logs.id)).toBe(true);

    // Many polls later it is still open; a partitioned table that vanished is dropped.
    await ops.refreshSubtree(connectionNode(), true);
    expect(state().expanded.has(eventsGroup)).toBe(true);
    catalog.tables['pg/shop/public'] = catalog.tables['pg/shop/public'].filter((entry) => !entry.name.startsWith('logs'));
    await ops.refreshSubtree(connectionNode(), true);
    expect(state().expanded.has(logs.id)).toBe(false);
    expect(state().childrenMap.has(logs.id)).toBe(false);
    expect(state().expanded.has(eventsGroup)).toBe(true);
  });
});

describe('refresh triggers', () => {
  it.each<[string, () => void, boolean]>([
    ['an open, expanded saved connection is refreshed', () => {}, true],
    ['a connection that is not open is not', () => connectionStore.setState({ activeConnections: new Set() }), false],
    ['a connection that is not saved is not', () => connectionStore.setState({ connections: [] }), false],
  ])('%s', async (_case, arrange, refreshed) => {
    const { ops } = setUp();
    await ops.expandNode(connectionNode());
    arrange();
    calls.length = 0;
    await ops.refreshConnection('pg', true);
    expect(sent('list_databases')).toEqual(refreshed ? ['pg'] : []);
  });

  it('refreshes a connection only while it is expanded or cached', async () => {
    const { store, ops } = setUp();
    await ops.refreshConnection('pg', true);
    expect(calls).toEqual([]);
    store.setState({ childrenMap: new Map([['pg', []]]) });
    await ops.refreshConnection('pg', true);
    expect(sent('list_databases')).toEqual(['pg']);
  });

  it('drops a second refresh of a connection while the first runs', async () => {
    const { ops } = setUp();
    await ops.expandNode(connectionNode());
    calls.length = 0;
    const release = hold('list_databases pg');
    const first = ops.refreshConnection('pg', true);
    await ops.refreshConnection('pg', true);
    release();
    await first;
    expect(sent('list_databases')).toEqual(['pg']);
    await ops.refreshConnection('pg', true);
    expect(sent('list_databases')).toEqual(['pg', 'pg']);
  });

  it('refreshes every open connection silently, strictly one after another', async () => {
    const other = connectionRecord('other', { name: 'Other' });
    catalog.databases.other = ['a', 'b'];
    connectionStore.setState({ connections: [pg, other], activeConnections: new Set(['pg', 'other']) });
    const { ops } = setUp();
    await ops.expandNode(connectionNode());
    await ops.expandNode(connectionNode(other));
    calls.length = 0;
    failures.set('list_databases pg', 'offline');
    const release = hold('list_databases pg');
    const all = ops.refreshAllConnections();
    await Promise.resolve();
    expect(sent('list_databases')).toEqual(['pg']);
    release();
    await all;
    expect(sent('list_databases')).toEqual(['pg', 'other']);
    expect(toastStore.getState().toasts).toEqual([]);
  });

  it('refreshes visibly on a schema version raised elsewhere, not on its own, and not at the start', async () => {
    const { ops, state } = setUp();
    await openShop(ops);
    connectionStore.getState().invalidateSchema('pg');
    const stopWatching = ops.watchSchemaVersions();
    calls.length = 0;

    failures.set('list_databases pg', 'server restarted');
    const release = hold('list_databases pg');
    connectionStore.getState().invalidateSchema('pg');
    expect(state().loadingNodes.has('pg')).toBe(true);
    release();
    await vi.waitFor(() => expect(toastStore.getState().toasts).toHaveLength(1));
    expect(toastStore.getState().toasts[0].message).toBe('Couldn\'t refresh "Warehouse": server restarted');

    // Its own raise (after a structural change) is skipped once; the next one from elsewhere is not.
    failures.clear();
    catalog.tables['pg/shop/public'].push(table('zebra'));
    calls.length = 0;
    await ops.refreshConnection('pg', true);
    expect(connectionStore.getState().schemaVersions.pg).toBe(3);
    const afterOwn = calls.length;
    await Promise.resolve();
    expect(calls.length).toBe(afterOwn);
    connectionStore.getState().invalidateSchema('pg');
    await vi.waitFor(() => expect(calls.length).toBeGreaterThan(afterOwn));

    // A connection removed from the map triggers nothing.
    calls.length = 0;
    connectionStore.setState({ schemaVersions: {} });
    await Promise.resolve();
    expect(calls).toEqual([]);
    stopWatching();
  });

  it('Refresh on a node never opened expands it; on a known one refreshes it visibly and opens it', async () => {
    const { store, ops, state } = setUp();
    const stopWatching = ops.watchSchemaVersions();
    await ops.refreshNode(connectionNode());
    expect(state().expanded.has('pg')).toBe(true);
    expect(sent('list_databases')).toEqual(['pg']);

    await ops.expandNode(databaseNode('shop'));
    await ops.toggleExpand(databaseNode('shop'));
    catalog.schemas['pg/shop'].push('zz');
    const release = hold('list_schemas pg/shop');
    const refreshing = ops.refreshNode(databaseNode('shop'));
    expect(state().expanded.has(databaseNode('shop').id)).toBe(true);
    expect(state().loadingNodes.has(databaseNode('shop').id)).toBe(true);
    release();
    await refreshing;
    expect(cachedChildren(store, databaseNode('shop').id)).toEqual(['schema public', 'schema sales', 'schema zz']);
    expect(connectionStore.getState().schemaVersions.pg).toBe(1);
    await Promise.resolve();
    expect(sent('list_databases')).toEqual(['pg']);
    stopWatching();
  });
});
