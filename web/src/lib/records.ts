// The backend's records as the page sends and reads them: saved connections and queries, host keys,
// catalog listings, table rows and change sets, requests and answers of every command (snake_case on
// the wire, except the camelCase host-key and SSH configuration entries).
// Invariant: these mirror the backend's field names exactly, since a renamed field silently drops
// data; records.test.ts holds every record's field list against recordFields.json, which the
// backend's records suite writes from its own records.

export type DbType = 'postgres' | 'mysql' | 'sqlite' | 'mariadb' | 'cockroachdb' | 'tidb' | 'cassandra' | 'mssql';

export type SshAuthMethod = 'password' | 'identityfile' | 'agent';

// A type alias rather than an interface, so that a record passes where the command client takes
// a plain object of named fields.
export type ConnectionConfig = {
  id: string;
  name: string;
  db_type: DbType;
  host: string;
  /** 0 for SQLite. */
  port: number;
  user: string;
  password: string;
  /** For SQLite the database file's path, which may begin with "~". */
  database: string;
  color: string;
  ssl: boolean;
  trust_server_cert: boolean;
  /** At most 50 characters. */
  group: string | null;
  ssh_enabled: boolean;
  ssh_host: string;
  ssh_port: number;
  ssh_user: string;
  ssh_password: string;
  ssh_key_path: string;
  ssh_auth_method: SshAuthMethod;
  /** Ask for the SSH password or key passphrase at each connect instead of using a stored one. */
  ssh_prompt_passphrase: boolean;
  /** Set by the store on records it loads; the page ignores them. */
  password_in_keychain?: boolean;
  ssh_password_in_keychain?: boolean;
};

/** What saving a connection answers: whether each credential now lives in the OS credential store. */
export interface SavedCredentials {
  password_in_keychain: boolean;
  ssh_password_in_keychain: boolean;
}

/** A saved SQL text; the times are milliseconds since the epoch. */
export type SavedQuery = {
  id: string;
  name: string;
  sql: string;
  connection_id: string | null;
  database: string | null;
  created_at: number;
  updated_at: number;
};

export interface KnownHostEntry {
  host: string;
  port: number;
  keyType: string;
  /** "SHA256:" followed by Base64 text. */
  fingerprint: string;
}

/** The first Host block of the user's SSH configuration that matches an alias; null fields are unset. */
export interface SshConfigEntry {
  alias: string;
  hostName: string | null;
  port: number | null;
  user: string | null;
  identityFile: string | null;
  /** The file uses Match, or the block uses ProxyJump, ProxyCommand or Include. */
  hasUnsupportedDirectives: boolean;
}

/** A cell as the backend sends and takes it: big integers and exact decimals travel as digit texts. */
export type CellValue = null | boolean | number | string | CellValue[] | { [key: string]: CellValue };

/** One entry of the `list_databases` answer. */
export interface DatabaseInfo {
  name: string;
}

/** One entry of the `list_schemas` answer: a schema has exactly the form of a database. */
export type SchemaInfo = DatabaseInfo;

/** One entry of the `list_tables` answer. */
export interface TableInfo {
  name: string;
  schema: string;
  table_type: string;
  row_count_estimate?: number | null;
  /** "{schema}.{table}" of the parent, for a partition. */
  parent_table?: string | null;
  partition_strategy?: string | null;
  partition_bound?: string | null;
  is_default_partition?: boolean | null;
  total_bytes?: number | null;
}

export interface ColumnInfo {
  name: string;
  /** The declared type with its length, precision and modifiers. */
  data_type: string;
  is_nullable: boolean;
  is_primary_key: boolean;
  default_value: string | null;
  ordinal_position: number;
  is_auto_generated: boolean;
}

/** Names one object for its DDL; `object_type` is "TABLE", "VIEW" or "FUNCTION". */
export interface GetDdlRequest {
  connection_id: string;
  database: string;
  schema: string;
  object_name: string;
  object_type: string;
}

/** Names one object to drop; `object_type` is "TABLE" or "VIEW". */
export interface DropObjectRequest {
  connection_id: string;
  database: string;
  schema: string;
  object_name: string;
  object_type: string;
}

/** Names its table under `table_name`, not `table`. */
export interface TruncateTableRequest {
  connection_id: string;
  database: string;
  schema: string;
  table_name: string;
}

/** One column of a table to create, or one added by an alter. */
export interface ColumnDefinition {
  name: string;
  data_type: string;
  is_nullable: boolean;
  is_primary_key: boolean;
  default_value: string | null;
}

export interface CreateTableRequest {
  connection_id: string;
  database: string;
  schema: string;
  table_name: string;
  columns: ColumnDefinition[];
}

/** One change of an alter, tagged by "op"; the backend judges the tag before any field. */
export type AlterTableOperation =
  | { op: 'add_column'; column: ColumnDefinition }
  | { op: 'drop_column'; column_name: string }
  | { op: 'rename_column'; old_name: string; new_name: string }
  | { op: 'change_type'; column_name: string; new_type: string }
  | { op: 'set_nullable'; column_name: string; nullable: boolean }
  | { op: 'set_default'; column_name: string; default_value: string | null }
  | { op: 'rename_table'; new_name: string };

export interface AlterTableRequest {
  connection_id: string;
  database: string;
  schema: string;
  /** The table's current name; a rename_table operation gives the new one. */
  table_name: string;
  operations: AlterTableOperation[];
}

export interface IndexInfo {
  name: string;
  columns: string[];
  is_unique: boolean;
  index_type: string;
}

/** One column pair of an outgoing foreign key; the referenced table carries no schema. */
export interface ForeignKeyInfo {
  name: string;
  column: string;
  referenced_table: string;
  referenced_column: string;
  on_delete: string;
  on_update: string;
}

/** One table of a schema's diagram: its listing entry, columns and outgoing foreign keys. */
export interface SchemaGraphTable {
  table: TableInfo;
  columns: ColumnInfo[];
  foreign_keys: ForeignKeyInfo[];
}

/** A table's size and health; the sizes are texts as the driver formats them ("N/A" where it has none). */
export interface TableStats {
  table_name: string;
  row_count: number;
  total_size: string;
  index_size: string;
  data_size: string;
  last_vacuum: string | null;
  last_analyze: string | null;
  dead_tuples: number | null;
  live_tuples: number | null;
}

/** One column pair of another table's foreign key that points at this table. */
export interface ReferencedByInfo {
  constraint_name: string;
  referencing_schema: string;
  referencing_table: string;
  referencing_column: string;
  referenced_column: string;
  on_delete: string;
  on_update: string;
}

/** A function or procedure; `kind` as the database names it ("function", "procedure", …). */
export interface FunctionInfo {
  name: string;
  schema: string;
  /** May be empty. */
  return_type: string;
  language: string;
  kind: string;
}

export interface TriggerInfo {
  name: string;
  table_name: string;
  event: string;
  timing: string;
}

export type SortDirection = 'asc' | 'desc';

export interface SortSpec {
  column: string;
  direction: SortDirection;
}

export type FetchRowsRequest = {
  connection_id: string;
  database: string;
  schema: string;
  table: string;
  offset: number;
  limit: number;
  sort: SortSpec[];
  /** A SQL condition, or null for every row. */
  filter: string | null;
  /** False answers `total_rows` -1 and spares the server the count. */
  count: boolean;
};

export interface FetchRowsResult {
  columns: ColumnInfo[];
  /** Values in the order of `columns`. */
  rows: CellValue[][];
  /** -1 when not counted. */
  total_rows: number;
  offset: number;
  limit: number;
}

/** A column name and its value. */
export type ColumnValue = [string, CellValue];

export interface CellChange {
  row_index: number;
  column_name: string;
  old_value: CellValue;
  new_value: CellValue;
  /** The row's key columns in key order, with the values as fetched. */
  primary_key_values: ColumnValue[];
}

export interface NewRow {
  /** Only the columns the user set, in column order. */
  values: ColumnValue[];
}

export interface DeleteRow {
  primary_key_values: ColumnValue[];
}

export type DataChanges = {
  connection_id: string;
  database: string;
  schema: string;
  table: string;
  updates: CellChange[];
  inserts: NewRow[];
  deletes: DeleteRow[];
};

export type ExecuteQueryRequest = {
  connection_id: string;
  database: string;
  sql: string;
  /** Registers the run for `cancel_execution`. */
  request_id?: string;
};

export interface QueryResult {
  columns: string[];
  rows: CellValue[][];
  rows_affected: number;
  execution_time_ms: number;
  is_select: boolean;
  /** Left out when there are none. */
  notices?: string[];
  /** Present only when the rows were cut short. */
  total_rows?: number;
}

export interface ExplainNode {
  node_type: string;
  relation: string | null;
  startup_cost: number;
  total_cost: number;
  actual_time_ms: number | null;
  rows_estimated: number;
  rows_actual: number | null;
  width: number;
  filter: string | null;
  children: ExplainNode[];
}

export interface ExplainResult {
  plan: ExplainNode;
  raw_text: string;
  execution_time_ms: number;
}

export interface ValidationError {
  message: string;
  /** 1-based character offset in the text that was sent. */
  position: number | null;
}

/** Rows to insert into a table; the import sends it as JSON text it writes itself. */
export interface ImportDataRequest {
  connection_id: string;
  database: string;
  schema: string;
  table: string;
  /** The columns each row fills, in the order of the row's values. */
  columns: string[];
  rows: CellValue[][];
}

/** A table's rows for an export; `format` is "csv", "json", "sql" or "xlsx". */
export interface ExportRequest {
  connection_id: string;
  database: string;
  schema: string;
  table: string;
  format: string;
  filter: string | null;
}

/** A statement that the backend runs again to export all its rows. */
export interface QueryExportRequest {
  connection_id: string;
  database: string;
  sql: string;
  format: string;
  table_name: string | null;
}

/** Rows the page already holds, exported as they are, in the SQL forms of the connection that read them. */
export interface ExportResultRequest {
  columns: string[];
  rows: CellValue[][];
  format: string;
  table_name: string | null;
  connection_id: string | null;
}

/** The answer of `export_query_to_file`: rows written, and a warning about the finished file. */
export interface QueryExportResult {
  rows: number;
  warning: string | null;
}

/** The first data rows of one sheet of a loaded workbook. */
export interface SheetPreview {
  name: string;
  headers: string[];
  preview_rows: CellValue[][];
  /** Of the whole sheet, not of the preview. */
  total_data_rows: number;
  /** One per column: "number", "date", "bool", "string" or "mixed". */
  inferred_types: string[];
  /** The references of at most 20 cells that hold a spreadsheet error. */
  error_cells: string[];
  error_cell_count: number;
}

/** The answer of `parse_xlsx_workbook`; `token` names the loaded workbook in later sheet reads. */
export interface WorkbookPreview {
  sheet_names: string[];
  default_sheet: string;
  sheet: SheetPreview;
  token: string;
}

/** One whole sheet: `rows` in place of the preview's `preview_rows` and `total_data_rows`. */
export interface SheetData {
  name: string;
  headers: string[];
  rows: CellValue[][];
  inferred_types: string[];
  error_cells: string[];
  error_cell_count: number;
}

/** Received by the four server views: activity, database statistics, locks, configuration. */
export interface ServerActivityRequest {
  connection_id: string;
}

export interface QueryStatsRequest {
  connection_id: string;
}

/** The session id and the chosen run exactly as the listed session showed them. */
export interface CancelQueryRequest {
  connection_id: string;
  pid: string;
  query_start?: string | null;
  query_id?: string | null;
}

/** One server session as the server activity commands report it. */
export interface SessionInfo {
  pid: string;
  user: string;
  database: string;
  state: string;
  query: string;
  duration_ms: number | null;
  client_addr: string;
  /** The start of the session's statement run in the server's own text (microseconds); null where the kind has none. */
  query_start: string | null;
  /** The server's id of that run (MariaDB); null where the kind has none. */
  query_id: string | null;
}

export interface LockInfo {
  pid: number;
  locktype: string;
  database: string;
  relation: string;
  mode: string;
  granted: boolean;
  query: string;
  user: string;
  state: string;
  duration_ms: number | null;
}

/** Session counts now, cumulative counters since the server's statistics began. */
export interface DatabaseStats {
  active_connections: number;
  idle_connections: number;
  idle_in_transaction: number;
  total_connections: number;
  xact_commit: number;
  xact_rollback: number;
  tup_inserted: number;
  tup_updated: number;
  tup_deleted: number;
  tup_fetched: number;
  blks_read: number;
  blks_hit: number;
  timestamp_ms: number;
}

export interface ServerSetting {
  name: string;
  setting: string;
  unit: string | null;
  category: string;
  description: string;
  context: string;
  source: string;
  pending_restart: boolean;
  /** The session value this program sets on each of its connections, not the server's own. */
  set_by_program: boolean;
}

export type QueryStatsKind =
  | 'available'
  | 'pg_stat_statements_missing'
  | 'mysql_perf_schema_disabled'
  | 'mssql_missing_view_server_state'
  | 'tidb_stmt_summary_disabled'
  | 'engine_unsupported';

export interface QueryStatsEntry {
  query: string;
  queryid: number | null;
  user: string;
  calls: number;
  total_exec_time_ms: number;
  mean_exec_time_ms: number;
  min_exec_time_ms: number;
  max_exec_time_ms: number;
  rows: number;
  shared_blks_hit: number;
  shared_blks_read: number;
  cache_hit_ratio: number;
  total_plan_time_ms: number | null;
  mean_plan_time_ms: number | null;
}

export interface QueryStats {
  available: boolean;
  kind: QueryStatsKind;
  message: string | null;
  entries: QueryStatsEntry[];
}

export interface RoleInfo {
  name: string;
  is_superuser: boolean;
  can_login: boolean;
  can_create_db: boolean;
  can_create_role: boolean;
  is_replication: boolean;
  /** Negative for no limit. */
  connection_limit: number;
  valid_until: string | null;
  member_of: string[];
}

export interface CreateRoleRequest {
  connection_id: string;
  name: string;
  password: string | null;
  is_superuser: boolean;
  can_login: boolean;
  can_create_db: boolean;
  can_create_role: boolean;
  /** -1 for no limit. */
  connection_limit: number;
  valid_until: string | null;
}

/** `name` identifies the role; a missing or null attribute stays as it is. */
export interface AlterRoleRequest {
  connection_id: string;
  name: string;
  password?: string | null;
  is_superuser?: boolean | null;
  can_login?: boolean | null;
  can_create_db?: boolean | null;
  can_create_role?: boolean | null;
  connection_limit?: number | null;
  valid_until?: string | null;
}

export interface DropRoleRequest {
  connection_id: string;
  name: string;
}

/** `format` is "plain", "custom", "tar" or "directory". */
export interface BackupRequest {
  connection_id: string;
  database: string;
  output_path: string;
  format: string;
  schema_only: boolean;
  data_only: boolean;
}

/** `format` is "auto", "plain", "custom", "tar" or "directory". */
export interface RestoreRequest {
  connection_id: string;
  database: string;
  input_path: string;
  format: string;
}

export interface DumpRestoreRequest {
  source_connection_id: string;
  source_database: string;
  target_connection_id: string;
  target_database: string;
}

/** The program's own memory (megabytes of 1,048,576 bytes) and processor use (percent). */
export interface ResourceUsage {
  memory_mb: number;
  cpu_percent: number;
}
