// The CREATE TABLE text the create-table dialog shows before sending its request. It is for reading
// only: the backend writes its own statement from the structured request.
// Invariant: every name reaches the text through quoteIdentifier or qualifiedTableName; types and
// defaults are the user's SQL and appear as typed.
import { isMysqlFamily, qualifiedTableName, quoteIdentifier } from '../lib/dialect';
import type { DbType } from '../lib/records';
import { supportsColumnConstraints } from './columnTypes';

/** One column as the dialog holds it; an empty default means none. */
export interface CreateTableColumn {
  name: string;
  data_type: string;
  is_nullable: boolean;
  is_primary_key: boolean;
  default_value: string;
}

/** Cassandra's tables live in the keyspace (the database), the MySQL family's in the database. */
function createdTableName(kind: DbType | undefined, database: string, schema: string, table: string): string {
  if (kind === 'cassandra') return `${quoteIdentifier(kind, database)}.${quoteIdentifier(kind, table)}`;
  return qualifiedTableName(kind, isMysqlFamily(kind) ? database : schema, table);
}

/** `columns` are the named rows, in row order; their names are used trimmed, as the request sends them. */
export function buildCreateTableSql(
  kind: DbType | undefined,
  database: string,
  schema: string,
  tableName: string,
  columns: readonly CreateTableColumn[],
): string {
  const constraints = supportsColumnConstraints(kind);
  const lines = columns.map((column) => {
    let line = `    ${quoteIdentifier(kind, column.name.trim())} ${column.data_type}`;
    if (constraints) {
      if (column.default_value !== '') line += ` DEFAULT ${column.default_value}`;
      if (!column.is_nullable) line += ' NOT NULL';
    }
    return line;
  });
  const keys = columns.filter((column) => column.is_primary_key).map((column) => quoteIdentifier(kind, column.name.trim()));
  if (keys.length > 0) lines.push(`    PRIMARY KEY (${keys.join(', ')})`);
  return `CREATE TABLE ${createdTableName(kind, database, schema, tableName)} (\n${lines.join(',\n')}\n);`;
}
