// The page's only road to the backend: `api` names every backend command once, and every call goes
// through `invokeCommand` to the shell's command bridge.
// Invariant: nothing is added to a call (no caching, retries or time-outs); answers and error texts
// arrive exactly as the bridge delivers them, but for the id of a closed connection, named instead.
import type {
  AlterRoleRequest,
  AlterTableRequest,
  BackupRequest,
  CancelQueryRequest,
  ColumnInfo,
  ConnectionConfig,
  CreateRoleRequest,
  CreateTableRequest,
  DatabaseInfo,
  DatabaseStats,
  DataChanges,
  DropObjectRequest,
  DropRoleRequest,
  DumpRestoreRequest,
  ExecuteQueryRequest,
  ExplainResult,
  ExportRequest,
  ExportResultRequest,
  FetchRowsRequest,
  FetchRowsResult,
  ForeignKeyInfo,
  FunctionInfo,
  GetDdlRequest,
  IndexInfo,
  KnownHostEntry,
  LockInfo,
  QueryExportRequest,
  QueryExportResult,
  QueryResult,
  QueryStats,
  QueryStatsRequest,
  ReferencedByInfo,
  ResourceUsage,
  RestoreRequest,
  RoleInfo,
  SavedCredentials,
  SavedQuery,
  SchemaGraphTable,
  SchemaInfo,
  ServerActivityRequest,
  ServerSetting,
  SessionInfo,
  SheetData,
  SshConfigEntry,
  TableInfo,
  TableStats,
  TriggerInfo,
  TruncateTableRequest,
  ValidationError,
  WorkbookPreview,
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

// Each method names its command's request records and its answer as the backend gives them; null is
// the answer of a command that has no result. The records pass through untouched.
export const api = {
  testConnection: (config: ConnectionConfig) => invokeCommand<boolean>('test_connection', { config }),
  /** Answers the id the connection is open under. */
  connect: (config: ConnectionConfig) => invokeCommand<string>('connect', { config }),
  disconnect: (connectionId: string) => invokeCommand<null>('disconnect', { connectionId }),
  saveConnection: (config: ConnectionConfig) => invokeCommand<SavedCredentials>('save_connection', { config }),
  deleteConnection: (connectionId: string) => invokeCommand<null>('delete_connection', { connectionId }),
  loadConnections: () => invokeCommand<ConnectionConfig[]>('load_connections', {}),
  listDatabases: (connectionId: string) => invokeCommand<DatabaseInfo[]>('list_databases', { connectionId }),
  listSchemas: (connectionId: string, database: string) => invokeCommand<SchemaInfo[]>('list_schemas', { connectionId, database }),
  listTables: (connectionId: string, database: string, schema: string) => invokeCommand<TableInfo[]>('list_tables', { connectionId, database, schema }),
  listColumns: (connectionId: string, database: string, schema: string, table: string) =>
    invokeCommand<ColumnInfo[]>('list_columns', { connectionId, database, schema, table }),
  fetchRows: (request: FetchRowsRequest) => invokeCommand<FetchRowsResult>('fetch_rows', { request }),
  executeQuery: (request: ExecuteQueryRequest) => invokeCommand<QueryResult>('execute_query', { request }),
  cancelExecution: (requestId: string) => invokeCommand<boolean>('cancel_execution', { requestId }),
  applyChanges: (changes: DataChanges) => invokeCommand<null>('apply_changes', { changes }),
  explainQuery: (request: ExecuteQueryRequest) => invokeCommand<ExplainResult>('explain_query', { request }),
  validateQuery: (request: ExecuteQueryRequest) => invokeCommand<ValidationError | null>('validate_query', { request }),
  getDdl: (request: GetDdlRequest) => invokeCommand<string>('get_ddl', { request }),
  createTable: (request: CreateTableRequest) => invokeCommand<null>('create_table', { request }),
  listIndexes: (connectionId: string, database: string, schema: string, table: string) =>
    invokeCommand<IndexInfo[]>('list_indexes', { connectionId, database, schema, table }),
  listForeignKeys: (connectionId: string, database: string, schema: string, table: string) =>
    invokeCommand<ForeignKeyInfo[]>('list_foreign_keys', { connectionId, database, schema, table }),
  getSchemaGraph: (connectionId: string, database: string, schema: string) =>
    invokeCommand<SchemaGraphTable[]>('get_schema_graph', { connectionId, database, schema }),
  listReferencedBy: (connectionId: string, database: string, schema: string, table: string) =>
    invokeCommand<ReferencedByInfo[]>('list_referenced_by', { connectionId, database, schema, table }),
  dropObject: (request: DropObjectRequest) => invokeCommand<null>('drop_object', { request }),
  truncateTable: (request: TruncateTableRequest) => invokeCommand<null>('truncate_table', { request }),
  getServerActivity: (request: ServerActivityRequest) => invokeCommand<SessionInfo[]>('get_server_activity', { request }),
  cancelQuery: (request: CancelQueryRequest) => invokeCommand<null>('cancel_query', { request }),
  getDatabaseStats: (request: ServerActivityRequest) => invokeCommand<DatabaseStats>('get_database_stats', { request }),
  getLocks: (request: ServerActivityRequest) => invokeCommand<LockInfo[]>('get_locks', { request }),
  getServerConfig: (request: ServerActivityRequest) => invokeCommand<ServerSetting[]>('get_server_config', { request }),
  getQueryStats: (request: QueryStatsRequest) => invokeCommand<QueryStats>('get_query_stats', { request }),
  /** Answers the export as text. */
  exportTableData: (request: ExportRequest) => invokeCommand<string>('export_table_data', { request }),
  /** Answers a warning about the finished file, or null. */
  exportTableToFile: (request: ExportRequest, filePath: string) => invokeCommand<string | null>('export_table_to_file', { request, filePath }),
  /** Answers the export as text. */
  exportQueryResult: (request: ExportResultRequest) => invokeCommand<string>('export_query_result', { request }),
  /** Answers a warning about the finished file, or null. */
  exportQueryResultToFile: (request: ExportResultRequest, filePath: string) =>
    invokeCommand<string | null>('export_query_result_to_file', { request, filePath }),
  exportQueryToFile: (request: QueryExportRequest, filePath: string) => invokeCommand<QueryExportResult>('export_query_to_file', { request, filePath }),
  alterTable: (request: AlterTableRequest) => invokeCommand<null>('alter_table', { request }),
  listFunctions: (connectionId: string, database: string, schema: string) =>
    invokeCommand<FunctionInfo[]>('list_functions', { connectionId, database, schema }),
  listTriggers: (connectionId: string, database: string, schema: string, table: string) =>
    invokeCommand<TriggerInfo[]>('list_triggers', { connectionId, database, schema, table }),
  getTableStats: (connectionId: string, database: string, schema: string, table: string) =>
    invokeCommand<TableStats>('get_table_stats', { connectionId, database, schema, table }),
  /**
   * `requestText`: the JSON text of {"request": the `ImportDataRequest`}, see `importRequestText`.
   * Answers the number of rows inserted.
   */
  importData: (requestText: Uint8Array) => invokeWrittenCommand<number>('import_data', requestText),
  parseXlsxWorkbook: (bytes: Uint8Array) => invokeCommand<WorkbookPreview>('parse_xlsx_workbook', bytes),
  parseXlsxSheet: (token: string, sheetName: string) => invokeCommand<SheetData>('parse_xlsx_sheet', { token, sheetName }),
  loadSavedQueries: () => invokeCommand<SavedQuery[]>('load_saved_queries', {}),
  saveQuery: (query: SavedQuery) => invokeCommand<null>('save_query', { query }),
  deleteSavedQuery: (queryId: string) => invokeCommand<null>('delete_saved_query', { queryId }),
  listRoles: (connectionId: string) => invokeCommand<RoleInfo[]>('list_roles', { connectionId }),
  createRole: (request: CreateRoleRequest) => invokeCommand<null>('create_role', { request }),
  dropRole: (request: DropRoleRequest) => invokeCommand<null>('drop_role', { request }),
  alterRole: (request: AlterRoleRequest) => invokeCommand<null>('alter_role', { request }),
  /** Answers the backup's completion text. */
  backupDatabase: (request: BackupRequest) => invokeCommand<string>('backup_database', { request }),
  /** Answers the restore's completion text. */
  restoreDatabase: (request: RestoreRequest) => invokeCommand<string>('restore_database', { request }),
  /** Answers the copy's completion text. */
  dumpAndRestore: (request: DumpRestoreRequest) => invokeCommand<string>('dump_and_restore', { request }),
  getAppResourceUsage: () => invokeCommand<ResourceUsage>('get_app_resource_usage', {}),
  listKnownHosts: () => invokeCommand<KnownHostEntry[]>('list_known_hosts', {}),
  // `allKeys` is never sent: after a mismatch the new key's fingerprint already removes every old key.
  forgetKnownHost: (host: string, port: number, fingerprint: string) => invokeCommand<null>('forget_known_host', { host, port, fingerprint }),
  /** Answers null when no Host block applies to the alias. */
  sshConfigLookup: (alias: string) => invokeCommand<SshConfigEntry | null>('ssh_config_lookup', { alias }),
};
