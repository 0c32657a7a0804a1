// The page's records against the backend's: every record type's field list (and every enumeration's
// texts) here must name each key of its type exactly once, or the typecheck fails, and must equal
// the list the backend's records suite writes into recordFields.json, in the wire order.
import { describe, expect, it } from 'vitest';
import backend from './recordFields.json';
import type * as R from './records';

type Missing<U, L extends readonly unknown[]> = Exclude<U, L[number]>;

/** The members of the union `U` in a list that may neither leave one out nor name another. */
const every =
  <U extends PropertyKey>() =>
  <const L extends readonly U[]>(list: L & ([Missing<U, L>] extends [never] ? unknown : { missing: Missing<U, L> })) =>
    list;

const fieldsOf = <T>() => every<keyof T>();
type AlterKind<Op extends R.AlterTableOperation['op']> = Extract<R.AlterTableOperation, { op: Op }>;

const records = {
  AlterRoleRequest: fieldsOf<R.AlterRoleRequest>()([
    'connection_id',
    'name',
    'password',
    'is_superuser',
    'can_login',
    'can_create_db',
    'can_create_role',
    'connection_limit',
    'valid_until',
  ]),
  'AlterTableOperation:add_column': fieldsOf<AlterKind<'add_column'>>()(['op', 'column']),
  'AlterTableOperation:change_type': fieldsOf<AlterKind<'change_type'>>()(['op', 'column_name', 'new_type']),
  'AlterTableOperation:drop_column': fieldsOf<AlterKind<'drop_column'>>()(['op', 'column_name']),
  'AlterTableOperation:rename_column': fieldsOf<AlterKind<'rename_column'>>()(['op', 'old_name', 'new_name']),
  'AlterTableOperation:rename_table': fieldsOf<AlterKind<'rename_table'>>()(['op', 'new_name']),
  'AlterTableOperation:set_default': fieldsOf<AlterKind<'set_default'>>()(['op', 'column_name', 'default_value']),
  'AlterTableOperation:set_nullable': fieldsOf<AlterKind<'set_nullable'>>()(['op', 'column_name', 'nullable']),
  AlterTableRequest: fieldsOf<R.AlterTableRequest>()(['connection_id', 'database', 'schema', 'table_name', 'operations']),
  BackupRequest: fieldsOf<R.BackupRequest>()(['connection_id', 'database', 'output_path', 'format', 'schema_only', 'data_only']),
  CancelQueryRequest: fieldsOf<R.CancelQueryRequest>()(['connection_id', 'pid', 'query_start', 'query_id']),
  CellChange: fieldsOf<R.CellChange>()(['row_index', 'column_name', 'old_value', 'new_value', 'primary_key_values']),
  ColumnDefinition: fieldsOf<R.ColumnDefinition>()(['name', 'data_type', 'is_nullable', 'is_primary_key', 'default_value']),
  ColumnInfo: fieldsOf<R.ColumnInfo>()(['name', 'data_type', 'is_nullable', 'is_primary_key', 'default_value', 'ordinal_position', 'is_auto_generated']),
  // The keychain flags are the store file's own; no answer carries them.
  ConnectionConfig: fieldsOf<Omit<R.ConnectionConfig, keyof R.SavedCredentials>>()([
    'id',
    'name',
    'db_type',
    'host',
    'port',
    'user',
    'password',
    'database',
    'color',
    'ssl',
    'trust_server_cert',
    'group',
    'ssh_enabled',
    'ssh_host',
    'ssh_port',
    'ssh_user',
    'ssh_password',
    'ssh_key_path',
    'ssh_auth_method',
    'ssh_prompt_passphrase',
  ]),
  CreateRoleRequest: fieldsOf<R.CreateRoleRequest>()([
    'connection_id',
    'name',
    'password',
    'is_superuser',
    'can_login',
    'can_create_db',
    'can_create_role',
    'connection_limit',
    'valid_until',
  ]),
  CreateTableRequest: fieldsOf<R.CreateTableRequest>()(['connection_id', 'database', 'schema', 'table_name', 'columns']),
  DataChanges: fieldsOf<R.DataChanges>()(['connection_id', 'database', 'schema', 'table', 'updates', 'inserts', 'deletes']),
  DatabaseInfo: fieldsOf<R.DatabaseInfo>()(['name']),
  DatabaseStats: fieldsOf<R.DatabaseStats>()([
    'active_connections',
    'idle_connections',
    'idle_in_transaction',
    'total_connections',
    'xact_commit',
    'xact_rollback',
    'tup_inserted',
    'tup_updated',
    'tup_deleted',
    'tup_fetched',
    'blks_read',
    'blks_hit',
    'timestamp_ms',
  ]),
  DeleteRow: fieldsOf<R.DeleteRow>()(['primary_key_values']),
  DropObjectRequest: fieldsOf<R.DropObjectRequest>()(['connection_id', 'database', 'schema', 'object_name', 'object_type']),
  DropRoleRequest: fieldsOf<R.DropRoleRequest>()(['connection_id', 'name']),
  DumpRestoreRequest: fieldsOf<R.DumpRestoreRequest>()(['source_connection_id', 'source_database', 'target_connection_id', 'target_database']),
  ExecuteQueryRequest: fieldsOf<R.ExecuteQueryRequest>()(['connection_id', 'database', 'sql', 'request_id']),
  ExplainNode: fieldsOf<R.ExplainNode>()([
    'node_type',
    'relation',
    'startup_cost',
    'total_cost',
    'actual_time_ms',
    'rows_estimated',
    'rows_actual',
    'width',
    'filter',
    'children',
  ]),
  ExplainResult: fieldsOf<R.ExplainResult>()(['plan', 'raw_text', 'execution_time_ms']),
  ExportRequest: fieldsOf<R.ExportRequest>()(['connection_id', 'database', 'schema', 'table', 'format', 'filter']),
  ExportResultRequest: fieldsOf<R.ExportResultRequest>()(['columns', 'rows', 'format', 'table_name', 'connection_id']),
  FetchRowsRequest: fieldsOf<R.FetchRowsRequest>()(['connection_id', 'database', 'schema', 'table', 'offset', 'limit', 'sort', 'filter', 'count']),
  FetchRowsResult: fieldsOf<R.FetchRowsResult>()(['columns', 'rows', 'total_rows', 'offset', 'limit']),
  ForeignKeyInfo: fieldsOf<R.ForeignKeyInfo>()(['name', 'column', 'referenced_table', 'referenced_column', 'on_delete', 'on_update']),
  FunctionInfo: fieldsOf<R.FunctionInfo>()(['name', 'schema', 'return_type', 'language', 'kind']),
  GetDdlRequest: fieldsOf<R.GetDdlRequest>()(['connection_id', 'database', 'schema', 'object_name', 'object_type']),
  ImportDataRequest: fieldsOf<R.ImportDataRequest>()(['connection_id', 'database', 'schema', 'table', 'columns', 'rows']),
  IndexInfo: fieldsOf<R.IndexInfo>()(['name', 'columns', 'is_unique', 'index_type']),
  KnownHostEntry: fieldsOf<R.KnownHostEntry>()(['host', 'port', 'keyType', 'fingerprint']),
  LockInfo: fieldsOf<R.LockInfo>()(['pid', 'locktype', 'database', 'relation', 'mode', 'granted', 'query', 'user', 'state', 'duration_ms']),
  NewRow: fieldsOf<R.NewRow>()(['values']),
  QueryExportRequest: fieldsOf<R.QueryExportRequest>()(['connection_id', 'database', 'sql', 'format', 'table_name']),
  QueryExportResult: fieldsOf<R.QueryExportResult>()(['rows', 'warning']),
  QueryResult: fieldsOf<R.QueryResult>()(['columns', 'rows', 'rows_affected', 'execution_time_ms', 'is_select', 'notices', 'total_rows']),
  QueryStats: fieldsOf<R.QueryStats>()(['available', 'kind', 'message', 'entries']),
  QueryStatsEntry: fieldsOf<R.QueryStatsEntry>()([
    'query',
    'queryid',
    'user',
    'calls',
    'total_exec_time_ms',
    'mean_exec_time_ms',
    'min_exec_time_ms',
    'max_exec_time_ms',
    'rows',
    'shared_blks_hit',
    'shared_blks_read',
    'cache_hit_ratio',
    'total_plan_time_ms',
    'mean_plan_time_ms',
  ]),
  QueryStatsRequest: fieldsOf<R.QueryStatsRequest>()(['connection_id']),
  ReferencedByInfo: fieldsOf<R.ReferencedByInfo>()([
    'constraint_name',
    'referencing_schema',
    'referencing_table',
    'referencing_column',
    'referenced_column',
    'on_delete',
    'on_update',
  ]),
  ResourceUsage: fieldsOf<R.ResourceUsage>()(['memory_mb', 'cpu_percent']),
  RestoreRequest: fieldsOf<R.RestoreRequest>()(['connection_id', 'database', 'input_path', 'format']),
  RoleInfo: fieldsOf<R.RoleInfo>()([
    'name',
    'is_superuser',
    'can_login',
    'can_create_db',
    'can_create_role',
    'is_replication',
    'connection_limit',
    'valid_until',
    'member_of',
  ]),
  SavedCredentials: fieldsOf<R.SavedCredentials>()(['password_in_keychain', 'ssh_password_in_keychain']),
  SavedQuery: fieldsOf<R.SavedQuery>()(['id', 'name', 'sql', 'connection_id', 'database', 'created_at', 'updated_at']),
  SchemaGraphTable: fieldsOf<R.SchemaGraphTable>()(['table', 'columns', 'foreign_keys']),
  ServerActivityRequest: fieldsOf<R.ServerActivityRequest>()(['connection_id']),
  ServerSetting: fieldsOf<R.ServerSetting>()(['name', 'setting', 'unit', 'category', 'description', 'context', 'source', 'pending_restart', 'set_by_program']),
  SessionInfo: fieldsOf<R.SessionInfo>()(['pid', 'user', 'database', 'state', 'query', 'duration_ms', 'client_addr', 'query_start', 'query_id']),
  SheetData: fieldsOf<R.SheetData>()(['name', 'headers', 'rows', 'inferred_types', 'error_cells', 'error_cell_count']),
  SheetPreview: fieldsOf<R.SheetPreview>()(['name', 'headers', 'preview_rows', 'total_data_rows', 'inferred_types', 'error_cells', 'error_cell_count']),
  SortSpec: fieldsOf<R.SortSpec>()(['column', 'direction']),
  SshConfigEntry: fieldsOf<R.SshConfigEntry>()(['alias', 'hostName', 'port', 'user', 'identityFile', 'hasUnsupportedDirectives']),
  TableInfo: fieldsOf<R.TableInfo>()([
    'name',
    'schema',
    'table_type',
    'row_count_estimate',
    'parent_table',
    'partition_strategy',
    'partition_bound',
    'is_default_partition',
    'total_bytes',
  ]),
  TableStats: fieldsOf<R.TableStats>()([
    'table_name',
    'row_count',
    'total_size',
    'index_size',
    'data_size',
    'last_vacuum',
    'last_analyze',
    'dead_tuples',
    'live_tuples',
  ]),
  TriggerInfo: fieldsOf<R.TriggerInfo>()(['name', 'table_name', 'event', 'timing']),
  TruncateTableRequest: fieldsOf<R.TruncateTableRequest>()(['connection_id', 'database', 'schema', 'table_name']),
  ValidationError: fieldsOf<R.ValidationError>()(['message', 'position']),
  WorkbookPreview: fieldsOf<R.WorkbookPreview>()(['sheet_names', 'default_sheet', 'sheet', 'token']),
};

const enums = {
  DbType: every<R.DbType>()(['postgres', 'mysql', 'sqlite', 'mariadb', 'cockroachdb', 'tidb', 'cassandra', 'mssql']),
  QueryStatsKind: every<R.QueryStatsKind>()([
    'available',
    'pg_stat_statements_missing',
    'mysql_perf_schema_disabled',
    'mssql_missing_view_server_state',
    'tidb_stmt_summary_disabled',
    'engine_unsupported',
  ]),
  SortDirection: every<R.SortDirection>()(['asc', 'desc']),
  SshAuthMethod: every<R.SshAuthMethod>()(['password', 'identityfile', 'agent']),
};

describe('records', () => {
  it('has a type for every record and enumeration of the backend, and none the backend lacks', () => {
    expect(Object.keys(records).sort()).toEqual(Object.keys(backend.records).sort());
    expect(Object.keys(enums).sort()).toEqual(Object.keys(backend.enums).sort());
  });

  it.each(Object.entries(records))('%s has the fields the backend writes and reads, in its order', (name, fields) => {
    expect(fields).toEqual(backend.records[name as keyof typeof backend.records]);
  });

  it.each(Object.entries(enums))('%s has the texts the backend writes, in its order', (name, texts) => {
    expect(texts).toEqual(backend.enums[name as keyof typeof backend.enums]);
  });
});
