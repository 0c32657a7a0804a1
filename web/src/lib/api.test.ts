// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { MorvexShell } from './shell';
import type { FetchRowsRequest } from './records';

// What the page handed the bridge, recorded by a stand-in for the shell's object; the real bridge
// is exercised end to end by the browser suite.
const calls: { command: string; args: unknown }[] = [];
let answer: () => Promise<unknown> = () => Promise.resolve(null);

let api: typeof import('./api').api;
let invokeCommand: typeof import('./api').invokeCommand;

beforeAll(async () => {
  window.__MORVEX_SHELL__ = {
    invoke: (command: string, args?: unknown) => {
      calls.push({ command, args });
      return answer();
    },
    invokeWritten: (command: string, jsonText: Uint8Array) => {
      calls.push({ command, args: jsonText });
      return answer();
    },
  } as unknown as MorvexShell;
  // The module looks the shell up once when it loads, so it is loaded only now.
  ({ api, invokeCommand } = await import('./api'));
});

afterEach(() => {
  calls.length = 0;
  answer = () => Promise.resolve(null);
});

const config = { id: 'c1', db_type: 'sqlite' };
const request = { connection_id: 'c1', request_id: 'r1' };
const bytes = new Uint8Array([0x50, 0x4b, 3, 4]);
const requestText = new TextEncoder().encode('{"request":{"connection_id":"c1"}}');

// method, positional parameters, command, argument value sent
const table: [string, unknown[], string, unknown][] = [
  ['testConnection', [config], 'test_connection', { config }],
  ['connect', [config], 'connect', { config }],
  ['disconnect', ['c1'], 'disconnect', { connectionId: 'c1' }],
  ['saveConnection', [config], 'save_connection', { config }],
  ['deleteConnection', ['c1'], 'delete_connection', { connectionId: 'c1' }],
  ['loadConnections', [], 'load_connections', {}],
  ['listDatabases', ['c1'], 'list_databases', { connectionId: 'c1' }],
  ['listSchemas', ['c1', 'db'], 'list_schemas', { connectionId: 'c1', database: 'db' }],
  ['listTables', ['c1', 'db', 's'], 'list_tables', { connectionId: 'c1', database: 'db', schema: 's' }],
  ['listColumns', ['c1', 'db', 's', 't'], 'list_columns', { connectionId: 'c1', database: 'db', schema: 's', table: 't' }],
  ['fetchRows', [request], 'fetch_rows', { request }],
  ['executeQuery', [request], 'execute_query', { request }],
  ['cancelExecution', ['r1'], 'cancel_execution', { requestId: 'r1' }],
  ['applyChanges', [request], 'apply_changes', { changes: request }],
  ['explainQuery', [request], 'explain_query', { request }],
  ['validateQuery', [request], 'validate_query', { request }],
  ['getDdl', [request], 'get_ddl', { request }],
  ['createTable', [request], 'create_table', { request }],
  ['listIndexes', ['c1', 'db', 's', 't'], 'list_indexes', { connectionId: 'c1', database: 'db', schema: 's', table: 't' }],
  ['listForeignKeys', ['c1', 'db', 's', 't'], 'list_foreign_keys', { connectionId: 'c1', database: 'db', schema: 's', table: 't' }],
  ['getSchemaGraph', ['c1', 'db', 's'], 'get_schema_graph', { connectionId: 'c1', database: 'db', schema: 's' }],
  ['listReferencedBy', ['c1', 'db', 's', 't'], 'list_referenced_by', { connectionId: 'c1', database: 'db', schema: 's', table: 't' }],
  ['dropObject', [request], 'drop_object', { request }],
  ['truncateTable', [request], 'truncate_table', { request }],
  ['getServerActivity', [request], 'get_server_activity', { request }],
  ['cancelQuery', [request], 'cancel_query', { request }],
  ['getDatabaseStats', [request], 'get_database_stats', { request }],
  ['getLocks', [request], 'get_locks', { request }],
  ['getServerConfig', [request], 'get_server_config', { request }],
  ['getQueryStats', [request], 'get_query_stats', { request }],
  ['exportTableData', [request], 'export_table_data', { request }],
  ['exportTableToFile', [request, '/tmp/a.csv'], 'export_table_to_file', { request, filePath: '/tmp/a.csv' }],
  ['exportQueryResult', [request], 'export_query_result', { request }],
  ['exportQueryResultToFile', [request, '/tmp/a.csv'], 'export_query_result_to_file', { request, filePath: '/tmp/a.csv' }],
  ['exportQueryToFile', [request, '/tmp/a.csv'], 'export_query_to_file', { request, filePath: '/tmp/a.csv' }],
  ['alterTable', [request], 'alter_table', { request }],
  ['listFunctions', ['c1', 'db', 's'], 'list_functions', { connectionId: 'c1', database: 'db', schema: 's' }],
  ['listTriggers', ['c1', 'db', 's', 't'], 'list_triggers', { connectionId: 'c1', database: 'db', schema: 's', table: 't' }],
  ['getTableStats', ['c1', 'db', 's', 't'], 'get_table_stats', { connectionId: 'c1', database: 'db', schema: 's', table: 't' }],
  ['importData', [requestText], 'import_data', requestText],
  ['parseXlsxWorkbook', [bytes], 'parse_xlsx_workbook', bytes],
  ['parseXlsxSheet', ['tok', 'Sheet1'], 'parse_xlsx_sheet', { token: 'tok', sheetName: 'Sheet1' }],
  ['loadSavedQueries', [], 'load_saved_queries', {}],
  ['saveQuery', [request], 'save_query', { query: request }],
  ['deleteSavedQuery', ['q1'], 'delete_saved_query', { queryId: 'q1' }],
  ['listRoles', ['c1'], 'list_roles', { connectionId: 'c1' }],
  ['createRole', [request], 'create_role', { request }],
  ['dropRole', [request], 'drop_role', { request }],
  ['alterRole', [request], 'alter_role', { request }],
  ['backupDatabase', [request], 'backup_database', { request }],
  ['restoreDatabase', [request], 'restore_database', { request }],
  ['dumpAndRestore', [request], 'dump_and_restore', { request }],
  ['getAppResourceUsage', [], 'get_app_resource_usage', {}],
  ['listKnownHosts', [], 'list_known_hosts', {}],
  ['forgetKnownHost', ['db.example.com', 22, 'SHA256:abc'], 'forget_known_host', { host: 'db.example.com', port: 22, fingerprint: 'SHA256:abc' }],
  ['sshConfigLookup', ['prod'], 'ssh_config_lookup', { alias: 'prod' }],
];

describe('api', () => {
  it('has one method per backend command, each named as its command in camelCase', () => {
    expect(Object.keys(api)).toHaveLength(56);
    expect(Object.keys(api).sort()).toEqual(table.map(([method]) => method).sort());
    for (const [method, , command] of table) {
      expect(command).toBe(method.replace(/[A-Z]/g, (letter) => '_' + letter.toLowerCase()));
    }
  });

  it.each(table)('%s sends its arguments by name', async (method, parameters, command, sent) => {
    await (api as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>)[method](...parameters);
    expect(calls).toEqual([{ command, args: sent }]);
  });

  it('passes records through untouched and sends bytes as they are', async () => {
    await api.fetchRows(request as unknown as FetchRowsRequest);
    await api.parseXlsxWorkbook(bytes);
    await api.importData(requestText);
    expect(calls[0].args).toEqual({ request });
    expect((calls[0].args as { request: unknown }).request).toBe(request);
    expect(calls[1].args).toBe(bytes);
    expect(calls[2].args).toBe(requestText);
  });

  it('settles with the answer and the error text exactly as the bridge gives them', async () => {
    const answerValue = [{ name: 'main' }];
    answer = () => Promise.resolve(answerValue);
    await expect(api.listDatabases('c1')).resolves.toBe(answerValue);
    answer = () => Promise.reject("Connection 'c1' not found");
    await expect(api.listDatabases('c1')).rejects.toBe("Connection 'c1' not found");
  });

  it('sends an empty object when a call has no arguments', async () => {
    await invokeCommand('load_connections');
    expect(calls).toEqual([{ command: 'load_connections', args: {} }]);
  });
});
