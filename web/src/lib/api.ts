// The page's only road to the backend: `api` names every backend command once, and every call goes
// through `invokeCommand` to the shell's command bridge.
// Invariant: nothing is added to a call (no caching, retries or time-outs); answers and error texts
// arrive exactly as the bridge delivers them, but for the id of a closed connection, named instead.
import type {
  ColumnInfo,
  ConnectionConfig,
  DataChanges,
  ExecuteQueryRequest,
  ExplainResult,
  FetchRowsRequest,
  FetchRowsResult,
  ForeignKeyInfo,
  IndexInfo,
  QueryResult,
  ReferencedByInfo,
  SavedCredentials,
  SchemaGraphTable,
  TableInfo,
  TableStats,
  TriggerInfo,
  ValidationError,
} from './records';
import { getShell, type MorvexShell } from './shell';

/** The named arguments of one command, or a file's raw bytes (only `parse_xlsx_workbook`). */
export type CommandArgs = Record<string, unknown> | Uint8Array;

// Looked up once: the shell places its object before any script runs, so it is there or never is.
const shell = getShell();

const noBackendText = 'The command bridge is not available outside the application window';

// The backend names a connection that is not open by its id, which the user never sees; the
// saved connections, which the backend does not read for this, know its name. The lookup answers
// nothing where the text may be a database server's own, which then stays exactly as it came.
let connectionName: (id: string) => string | undefined = () => undefined;
const notOpenText = /^(?:Connection|Config for) '(.*)' not found$/s;

/** Where failures find the name of a connection that the backend reports as not open, if it is sure. */
export function nameConnectionsWith(lookup: (id: string) => string | undefined): void {
  connectionName = lookup;
}

function withConnectionName(failure: unknown): never {
  const id = typeof failure === 'string' ? notOpenText.exec(failure)?.[1] : undefined;
  const name = id === undefined ? undefined : connectionName(id);
  throw name === undefined ? failure : `Connection "${name}" is not open`;
}

function throughShell<T>(call: (shell: MorvexShell) => Promise<unknown>): Promise<T> {
  if (!shell) return Promise.reject(noBackendText);
  return (call(shell) as Promise<T>).catch(withConnectionName);
}

export function invokeCommand<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  return throughShell((bridge) => bridge.invoke(command, args));
}

/** A command whose named arguments the page has written as JSON text (UTF-8) itself, in pieces. */
export function invokeWrittenCommand<T = unknown>(command: string, jsonText: Uint8Array): Promise<T> {
  return throughShell((bridge) => bridge.invokeWritten(command, jsonText));
}

// The record arguments are built by the page's own Parts with their snake_case fields; here they
// pass through untouched, so they are typed only as far as the command client needs.
type Record_ = Record<string, unknown>;

export const api = {
  testConnection: (config: Record_) => invokeCommand('test_connection', { config }),
  connect: (config: Record_) => invokeCommand('connect', { config }),
  disconnect: (connectionId: string) => invokeCommand('disconnect', { connectionId }),
  saveConnection: (config: Record_) => invokeCommand<SavedCredentials>('save_connection', { config }),
  deleteConnection: (connectionId: string) => invokeCommand('delete_connection', { connectionId }),
  loadConnections: () => invokeCommand<ConnectionConfig[]>('load_connections', {}),
  listDatabases: (connectionId: string) => invokeCommand('list_databases', { connectionId }),
  listSchemas: (connectionId: string, database: string) => invokeCommand('list_schemas', { connectionId, database }),
  listTables: (connectionId: string, database: string, schema: string) =>
    invokeCommand<TableInfo[]>('list_tables', { connectionId, database, schema }),
  listColumns: (connectionId: string, database: string, schema: string, table: string) =>
    invokeCommand<ColumnInfo[]>('list_columns', { connectionId, database, schema, table }),
  fetchRows: (request: FetchRowsRequest) => invokeCommand<FetchRowsResult>('fetch_rows', { request }),
  executeQuery: (request: ExecuteQueryRequest) => invokeCommand<QueryResult>('execute_query', { request }),
  cancelExecution: (requestId: string) => invokeCommand<boolean>('cancel_execution', { requestId }),
  applyChanges: (changes: DataChanges) => invokeCommand<null>('apply_changes', { changes }),
  explainQuery: (request: ExecuteQueryRequest) => invokeCommand<ExplainResult>('explain_query', { request }),
  validateQuery: (request: ExecuteQueryRequest) => invokeCommand<ValidationError | null>('validate_query', { request }),
  getDdl: (request: Record_) => invokeCommand<string>('get_ddl', { request }),
  createTable: (request: Record_) => invokeCommand('create_table', { request }),
  listIndexes: (connectionId: string, database: string, schema: string, table: string) =>
    invokeCommand<IndexInfo[]>('list_indexes', { connectionId, database, schema, table }),
  listForeignKeys: (connectionId: string, database: string, schema: string, table: string) =>
    invokeCommand<ForeignKeyInfo[]>('list_foreign_keys', { connectionId, database, schema, table }),
  getSchemaGraph: (connectionId: string, database: string, schema: string) =>
    invokeCommand<SchemaGraphTable[]>('get_schema_graph', { connectionId, database, schema }),
  listReferencedBy: (connectionId: string, database: string, schema: string, table: string) =>
    invokeCommand<ReferencedByInfo[]>('list_referenced_by', { connectionId, database, schema, table }),
  dropObject: (request: Record_) => invokeCommand('drop_object', { request }),
  truncateTable: (request: Record_) => invokeCommand('truncate_table', { request }),
  getServerActivity: (request: Record_) => invokeCommand('get_server_activity', { request }),
  cancelQuery: (request: Record_) => invokeCommand('cancel_query', { request }),
  getDatabaseStats: (request: Record_) => invokeCommand('get_database_stats', { request }),
  getLocks: (request: Record_) => invokeCommand('get_locks', { request }),
  getServerConfig: (request: Record_) => invokeCommand('get_server_config', { request }),
  getQueryStats: (request: Record_) => invokeCommand('get_query_stats', { request }),
  exportTableData: (request: Record_) => invokeCommand('export_table_data', { request }),
  exportTableToFile: (request: Record_, filePath: string) =>
    invokeCommand('export_table_to_file', { request, filePath }),
  exportQueryResult: (request: Record_) => invokeCommand('export_query_result', { request }),
  exportQueryResultToFile: (request: Record_, filePath: string) =>
    invokeCommand('export_query_result_to_file', { request, filePath }),
  exportQueryToFile: (request: Record_, filePath: string) =>
    invokeCommand('export_query_to_file', { request, filePath }),
  alterTable: (request: Record_) => invokeCommand('alter_table', { request }),
  listFunctions: (connectionId: string, database: string, schema: string) =>
    invokeCommand('list_functions', { connectionId, database, schema }),
  listTriggers: (connectionId: string, database: string, schema: string, table: string) =>
    invokeCommand<TriggerInfo[]>('list_triggers', { connectionId, database, schema, table }),
  getTableStats: (connectionId: string, database: string, schema: string, table: string) =>
    invokeCommand<TableStats>('get_table_stats', { connectionId, database, schema, table }),
  /** `requestText`: the JSON text of {"request": the import request}, see `importRequestText`. */
  importData: (requestText: Uint8Array) => invokeWrittenCommand('import_data', requestText),
  parseXlsxWorkbook: (bytes: Uint8Array) => invokeCommand('parse_xlsx_workbook', bytes),
  parseXlsxSheet: (token: string, sheetName: string) => invokeCommand('parse_xlsx_sheet', { token, sheetName }),
  loadSavedQueries: () => invokeCommand('load_saved_queries', {}),
  saveQuery: (query: Record_) => invokeCommand('save_query', { query }),
  deleteSavedQuery: (queryId: string) => invokeCommand('delete_saved_query', { queryId }),
  listRoles: (connectionId: string) => invokeCommand('list_roles', { connectionId }),
  createRole: (request: Record_) => invokeCommand('create_role', { request }),
  dropRole: (request: Record_) => invokeCommand('drop_role', { request }),
  alterRole: (request: Record_) => invokeCommand('alter_role', { request }),
  backupDatabase: (request: Record_) => invokeCommand('backup_database', { request }),
  restoreDatabase: (request: Record_) => invokeCommand('restore_database', { request }),
  dumpAndRestore: (request: Record_) => invokeCommand('dump_and_restore', { request }),
  getAppResourceUsage: () => invokeCommand('get_app_resource_usage', {}),
  listKnownHosts: () => invokeCommand('list_known_hosts', {}),
  // `allKeys` is never sent: after a mismatch the new key's fingerprint already removes every old key.
  forgetKnownHost: (host: string, port: number, fingerprint: string) =>
    invokeCommand('forget_known_host', { host, port, fingerprint }),
  sshConfigLookup: (alias: string) => invokeCommand('ssh_config_lookup', { alias }),
};
