// The ALTER TABLE text the alter-table editor shows before anything is sent. It is for reading only:
// the backend writes its own statements for each kind from the same operations.
// Invariant: every name reaches the text through the dialect's quoting; types and defaults are
// written as the user typed them, as the backend writes them.
import { qualifiedTableName, quoteIdentifier } from '../lib/dialect';
import type { AlterTableOperation, ColumnDefinition, DbType } from '../lib/records';

/** A column the user is adding, as typed in the editor. */
export interface PendingColumn {
  name: string;
  data_type: string;
  is_nullable: boolean;
  default_value: string;
}

export interface AlterPreviewInput {
  kind: DbType | undefined;
  schema: string;
  tableName: string;
  /** The trimmed typed table name when it differs from `tableName`. */
  newTableName?: string;
  operations: readonly AlterTableOperation[];
  pendingColumns: readonly PendingColumn[];
}

function addColumnText(kind: DbType | undefined, column: Pick<ColumnDefinition, 'name' | 'data_type' | 'is_nullable' | 'default_value'>): string {
  const keyword = kind === 'mssql' || kind === 'cassandra' ? 'ADD' : 'ADD COLUMN';
  let text = `${keyword} ${quoteIdentifier(kind, column.name)} ${column.data_type}`;
  if (!column.is_nullable) text += ' NOT NULL';
  if (column.default_value) text += ` DEFAULT ${column.default_value}`;
  return text;
}

/** The clause after "ALTER TABLE {table} " of one operation, or null for one that names nothing. */
function operationClause(kind: DbType | undefined, operation: AlterTableOperation): string | null {
  const quote = (name: string) => quoteIdentifier(kind, name);
  switch (operation.op) {
    case 'add_column':
      return operation.column ? addColumnText(kind, operation.column) : null;
    case 'drop_column':
      return operation.column_name ? `DROP COLUMN ${quote(operation.column_name)}` : null;
    case 'rename_column':
      return operation.old_name && operation.new_name ? `RENAME COLUMN ${quote(operation.old_name)} TO ${quote(operation.new_name)}` : null;
    case 'change_type':
      return operation.column_name && operation.new_type ? `ALTER COLUMN ${quote(operation.column_name)} TYPE ${operation.new_type}` : null;
    case 'set_nullable':
      return operation.column_name && typeof operation.nullable === 'boolean'
        ? `ALTER COLUMN ${quote(operation.column_name)} ${operation.nullable ? 'DROP NOT NULL' : 'SET NOT NULL'}`
        : null;
    case 'set_default':
      if (!operation.column_name) return null;
      return `ALTER COLUMN ${quote(operation.column_name)} ${operation.default_value ? `SET DEFAULT ${operation.default_value}` : 'DROP DEFAULT'}`;
    default:
      // A table rename is written from `newTableName`, ahead of everything else.
      return null;
  }
}

/** The statements of the alter, one a line, or "-- No changes". */
export function buildAlterTableSql({ kind, schema, tableName, newTableName, operations, pendingColumns }: AlterPreviewInput): string {
  const statements: string[] = [];
  let table = qualifiedTableName(kind, schema, tableName);
  if (newTableName) {
    statements.push(`ALTER TABLE ${table} RENAME TO ${quoteIdentifier(kind, newTableName)};`);
    table = qualifiedTableName(kind, schema, newTableName);
  }
  const clauses = [
    ...operations.map((operation) => operationClause(kind, operation)),
    ...pendingColumns.filter((column) => column.name.trim() !== '').map((column) => addColumnText(kind, { ...column, name: column.name.trim() })),
  ];
  for (const clause of clauses) if (clause !== null) statements.push(`ALTER TABLE ${table} ${clause};`);
  return statements.length > 0 ? statements.join('\n') : '-- No changes';
}
