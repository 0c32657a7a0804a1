// @vitest-environment jsdom
// The explorer's tabs and confirmations against the real tab and toast stores, over a stand-in
// command bridge (the browser suite drives the real backend).
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringBridge, type BridgeAnswer, type BridgeArgs } from '../../tests/fixtures/answeringBridge';
import type { ExplorerNode } from './explorerNode';

const calls: { command: string; args: BridgeArgs }[] = [];
let answers: Record<string, BridgeAnswer> = {};

type Actions = typeof import('./explorerActions');
let actions: Actions;
let tabStore: typeof import('../lib/tabStore').tabStore;
let toastStore: typeof import('../lib/toastStore').toastStore;

beforeAll(async () => {
  installAnsweringBridge(calls, () => answers);
  // The command client looks the shell up once when it loads.
  actions = await import('./explorerActions');
  ({ tabStore } = await import('../lib/tabStore'));
  ({ toastStore } = await import('../lib/toastStore'));
});

beforeEach(() => {
  calls.length = 0;
  answers = {};
  tabStore.setState({ tabs: [], activeTabId: null });
  for (const toast of toastStore.getState().toasts) toastStore.getState().removeToast(toast.id);
});

const object = (type: 'table' | 'view', fields: Partial<ExplorerNode> = {}): ExplorerNode => ({
  id: `c1:app:public:${fields.tableName ?? 'orders'}`,
  label: 'orders',
  type,
  connectionId: 'c1',
  connectionColor: '#a6e3a1',
  database: 'app',
  schema: 'public',
  tableName: 'orders',
  ...fields,
});

const tabs = () => tabStore.getState().tabs.map(({ id, title, subTab }) => ({ id, title, subTab }));
const toasts = () => toastStore.getState().toasts.map(({ message, type }) => [type, message]);

describe('tabs opened from the explorer', () => {
  it.each([
    ['a PostgreSQL table', 'app', 'public', 'users', 'app.public.users'],
    ['a table of a database that is its own schema', 'shop', 'shop', 'users', 'shop.users'],
  ])('the data tab of %s is titled %s', (_case, database, schema, tableName, title) => {
    actions.openTableTab(object('table', { database, schema, tableName }));
    expect(tabStore.getState().tabs).toEqual([
      {
        id: `c1:${database}:${schema}:${tableName}`,
        type: 'table',
        title,
        connectionId: 'c1',
        connectionColor: '#a6e3a1',
        database,
        schema,
        table: tableName,
      },
    ]);
  });

  it('keeps the data tab and the structure tab apart, and switches the structure tab between its views', () => {
    const orders = object('table');
    actions.openTableTab(orders);
    actions.openStructureTab(orders, 'schema');
    actions.openTableTab(orders);
    actions.openStructureTab(orders, 'schema:partitions');
    expect(tabs()).toEqual([
      { id: 'c1:app:public:orders', title: 'app.public.orders', subTab: undefined },
      { id: '@table:c1:app:public:orders', title: 'orders', subTab: 'schema:partitions' },
    ]);
    expect(tabStore.getState().activeTabId).toBe('@table:c1:app:public:orders');
  });

  it('opens one DDL tab per table, view and function, and one diagram tab per schema', () => {
    const fn: ExplorerNode = { ...object('table'), id: 'c1:app:public:@fn:orders', type: 'function' };
    const schema: ExplorerNode = {
      id: 'c1:app:public',
      label: 'public',
      type: 'schema',
      connectionId: 'c1',
      connectionColor: '#a6e3a1',
      database: 'app',
      schema: 'public',
    };
    actions.openDdlTab(object('table'));
    actions.openDdlTab(object('view', { tableName: 'recent' }));
    actions.openDdlTab(fn);
    actions.openErdTab(schema);
    actions.openErdTab({ ...schema, id: 'c1:app:public:tables', type: 'table-group' });
    actions.openDdlTab(object('table'));
    expect(tabStore.getState().tabs.map(({ id, type, title, table, objectType }) => ({ id, type, title, table, objectType }))).toEqual([
      { id: '@ddl:c1:app:public:orders', type: 'ddl', title: 'DDL: orders', table: 'orders', objectType: 'TABLE' },
      { id: '@ddl:c1:app:public:recent', type: 'ddl', title: 'DDL: recent', table: 'recent', objectType: 'VIEW' },
      { id: '@ddl:c1:app:public:@fn:orders', type: 'ddl', title: 'DDL: orders()', table: 'orders', objectType: 'FUNCTION' },
      { id: '@erd:c1:app:public', type: 'erd', title: 'ERD: public', table: undefined, objectType: undefined },
    ]);
    expect(tabStore.getState().activeTabId).toBe('@ddl:c1:app:public:orders');
  });

  it('opens nothing for a node without a table name', () => {
    const schema: ExplorerNode = { id: 'c1:app:public', label: 'public', type: 'schema', connectionId: 'c1', database: 'app', schema: 'public' };
    actions.openTableTab(schema);
    actions.openStructureTab(schema, 'schema');
    actions.openQueryTabOnTable(schema);
    actions.openDdlTab(schema);
    expect(tabs()).toEqual([]);
  });

  it('hands a table, and nothing else, to a root dialog with its place and colour', () => {
    const handOver = vi.fn();
    actions.handOverTable(object('table'), handOver);
    actions.handOverTable({ id: 'c1:app:public', label: 'public', type: 'schema', connectionId: 'c1', database: 'app', schema: 'public' }, handOver);
    actions.handOverTable(object('table'), undefined);
    expect(handOver.mock.calls).toEqual([['c1', '#a6e3a1', 'app', 'public', 'orders']]);
  });

  it('opens a new query tab each time, numbered by title', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1700000000000);
    actions.openQueryTabOnTable(object('view'));
    actions.openQueryTab('c1', '#a6e3a1', 'app');
    vi.setSystemTime(1700000000001);
    actions.openQueryTab('c1', '#a6e3a1', 'app');
    vi.useRealTimers();
    const open = tabStore.getState().tabs;
    expect(open.map((tab) => [tab.title, tab.type, tab.database, tab.schema])).toEqual([
      ['Query - orders', 'query', 'app', ''],
      ['Query - app', 'query', 'app', ''],
      ['Query 2 - app', 'query', 'app', ''],
    ]);
    expect(open.map((tab) => tab.id)).toEqual(['@query:c1:app:orders:1700000000000', '@query:c1:app:1700000000000', '@query:c1:app:1700000000001']);
  });

  it('opens a new activity or statistics tab each time, one roles tab, and one activity tab per connect', async () => {
    const { connectionRecord } = await import('../../tests/fixtures/connectionRecord');
    const connection: ExplorerNode = { id: 'c1', label: 'Shop', type: 'connection', connectionId: 'c1', connectionColor: '#a6e3a1' };
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1700000000000);
    actions.openActivityTab(connection);
    actions.openQueryStatsTab(connection);
    actions.openRolesTab(connection);
    vi.setSystemTime(1700000000001);
    actions.openActivityTab(connection);
    actions.openRolesTab(connection);
    vi.useRealTimers();
    const unnamed = connectionRecord('c2', { name: '', database: 'inventory', color: '' });
    actions.openConnectActivityTab(unnamed);
    actions.openConnectActivityTab(unnamed);
    const open = tabStore.getState().tabs;
    expect(open.map((tab) => [tab.id, tab.type, tab.title, tab.connectionColor, tab.database, tab.schema])).toEqual([
      ['@activity:c1:1700000000000', 'activity', 'Activity: Shop', '#a6e3a1', '', ''],
      ['@querystats:c1:1700000000000', 'querystats', 'Query Stats: Shop', '#a6e3a1', '', ''],
      ['@roles:c1', 'roles', 'Roles: Shop', '#a6e3a1', '', ''],
      ['@activity:c1:1700000000001', 'activity', 'Activity: Shop', '#a6e3a1', '', ''],
      ['@activity:c2', 'activity', 'Activity: inventory', '#5284e0', 'inventory', ''],
    ]);
    expect(tabStore.getState().activeTabId).toBe('@activity:c2');
  });
});

describe('dropping', () => {
  it.each([
    ['a table', object('table'), 'TABLE', 'table', 'c1:app:public:@tables', 'table-group', 'Tables'],
    [
      'a partition',
      object('table', { id: 'c1:app:public:m:@partitions:m_2024', tableName: 'm_2024' }),
      'TABLE',
      'table',
      'c1:app:public:@tables',
      'table-group',
      'Tables',
    ],
    ['a view', object('view', { tableName: 'recent' }), 'VIEW', 'view', 'c1:app:public:@views', 'view-group', 'Views'],
  ])('%s asks, drops through the backend, toasts and reloads its folder', async (_case, node, objectType, kind, folderId, folderType, folderLabel) => {
    answers = { drop_object: () => null };
    const reloaded: ExplorerNode[] = [];
    const confirm = actions.dropConfirmation(node, (folder) => reloaded.push(folder))!;
    const name = node.tableName!;
    expect([confirm.title, confirm.confirmLabel, confirm.message]).toEqual([
      `Drop ${objectType}`,
      undefined,
      `Are you sure you want to drop ${kind} "public.${name}"? This action cannot be undone.`,
    ]);
    expect(calls).toEqual([]);
    await confirm.action();
    expect(calls).toEqual([
      {
        command: 'drop_object',
        args: { request: { connection_id: 'c1', database: 'app', schema: 'public', object_name: name, object_type: objectType } },
      },
    ]);
    expect(toasts()).toEqual([['success', `Dropped ${kind} public.${name}`]]);
    expect(reloaded).toEqual([
      { id: folderId, type: folderType, label: folderLabel, connectionId: 'c1', connectionColor: '#a6e3a1', database: 'app', schema: 'public' },
    ]);
  });

  it('that fails rejects with a sentence ending in the backend text, and neither toasts nor reloads', async () => {
    const refusal = 'cannot drop view recent because other objects depend on it';
    answers = {
      drop_object: () => {
        throw refusal;
      },
    };
    const reloaded: ExplorerNode[] = [];
    const confirm = actions.dropConfirmation(object('view', { tableName: 'recent' }), (folder) => reloaded.push(folder))!;
    await expect(confirm.action()).rejects.toHaveProperty('message', `Couldn't drop view "public.recent": ${refusal}`);
    expect(toasts()).toEqual([]);
    expect(reloaded).toEqual([]);
  });
});

describe('truncating', () => {
  it('asks, truncates through the backend and toasts; a failure rejects with a sentence ending in the backend text', async () => {
    answers = { truncate_table: () => null };
    const confirm = (await actions.truncateConfirmation(object('table'), 'sqlite'))!;
    expect([confirm.title, confirm.message]).toEqual([
      'Truncate Table',
      'Are you sure you want to truncate table "public.orders"? All data will be permanently deleted.',
    ]);
    await confirm.action();
    expect(calls).toEqual([{ command: 'truncate_table', args: { request: { connection_id: 'c1', database: 'app', schema: 'public', table_name: 'orders' } } }]);
    expect(toasts()).toEqual([['success', 'Truncated public.orders']]);

    answers = {
      truncate_table: () => {
        throw 'database is locked';
      },
    };
    await expect(confirm.action()).rejects.toHaveProperty('message', 'Couldn\'t truncate table "public.orders": database is locked');
    expect(toasts()).toEqual([['success', 'Truncated public.orders']]);
  });

  const question = 'Are you sure you want to truncate table "public.orders"? All data will be permanently deleted.';
  const referencedBy = (schema: string, table: string) => ({
    constraint_name: `${table}_fk`,
    referencing_schema: schema,
    referencing_table: table,
    referencing_column: 'order_id',
    referenced_column: 'id',
    on_delete: 'NO ACTION',
    on_update: 'NO ACTION',
  });

  it('on cockroachdb names the tables the cascade empties, listed through the backend', async () => {
    answers = {
      list_referenced_by: (args) => (args.table === 'orders' ? [referencedBy('public', 'items'), referencedBy('audit', 'log')] : []),
    };
    const confirm = (await actions.truncateConfirmation(object('table'), 'cockroachdb'))!;
    expect(confirm.message).toBe(
      `${question} It also empties every table that inherits from it or refers to it, directly or through another: "items", "audit.log".`,
    );
    expect(calls.map(({ command, args }) => [command, args])).toEqual([
      ['list_referenced_by', { connectionId: 'c1', database: 'app', schema: 'public', table: 'orders' }],
      ['list_referenced_by', { connectionId: 'c1', database: 'app', schema: 'public', table: 'items' }],
      ['list_referenced_by', { connectionId: 'c1', database: 'app', schema: 'audit', table: 'log' }],
    ]);
  });

  it('on postgres also names the partitions and inheriting tables of every schema, and the tables that refer to those', async () => {
    const table = (schema: string, name: string, parent_table: string | null = null) => ({ name, schema, table_type: 'BASE TABLE', parent_table });
    answers = {
      list_schemas: () => [{ name: 'pg_catalog' }, { name: 'public' }, { name: 'archive' }],
      list_tables: (args) =>
        args.schema === 'public'
          ? [table('public', 'orders'), table('public', 'orders_2024', 'public.orders'), table('public', 'other')]
          : [table('archive', 'orders_old', 'public.orders'), table('archive', 'orders_older', 'archive.orders_old')],
      list_referenced_by: (args) => (args.table === 'orders_older' ? [referencedBy('public', 'items')] : []),
    };
    const confirm = (await actions.truncateConfirmation(object('table'), 'postgres'))!;
    expect(confirm.message).toBe(
      `${question} It also empties every table that inherits from it or refers to it, directly or through another: ` +
        '"orders_2024", "archive.orders_old", "archive.orders_older", "items".',
    );
    // The catalog's own schema is not listed.
    expect(calls.filter(({ command }) => command === 'list_tables').map(({ args }) => args.schema)).toEqual(['public', 'archive']);
  });

  it('says when the tables the cascade empties could not be listed, and lists nothing for kinds that do not cascade', async () => {
    answers = {
      list_schemas: () => [{ name: 'public' }],
      list_tables: () => [],
      list_referenced_by: () => {
        throw 'permission denied for schema audit';
      },
    };
    expect((await actions.truncateConfirmation(object('table'), 'postgres'))!.message).toBe(
      `${question} The tables that inherit from it or refer to it, which the truncate would also empty, could not be listed: permission denied for schema audit`,
    );
    calls.length = 0;
    for (const kind of ['mysql', 'mariadb', 'tidb', 'sqlite', 'mssql', 'cassandra', undefined] as const) {
      expect((await actions.truncateConfirmation(object('table'), kind))!.message).toBe(question);
    }
    expect(calls).toEqual([]);
  });
});
