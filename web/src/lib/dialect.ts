// How each database kind writes identifiers, literals and row limits in the SQL texts the page composes
// itself (row filters, copied INSERT statements, DDL previews), and which formatter dialect it uses.
// Invariant: every name and text that reaches such SQL goes through these helpers; an unknown or absent
// kind takes the standard (PostgreSQL-like) form.
import type { SqlLanguage } from 'sql-formatter';
import type { DbType } from './records';

export type DialectKind = DbType | undefined;

export function isPostgresFamily(kind: DialectKind): boolean {
  return kind === 'postgres' || kind === 'cockroachdb';
}

export function isMysqlFamily(kind: DialectKind): boolean {
  return kind === 'mysql' || kind === 'mariadb' || kind === 'tidb';
}

/** The name quoted for `kind`, even where it would be a valid bare identifier. */
export function quoteIdentifier(kind: DialectKind, name: string): string {
  if (isMysqlFamily(kind)) return '`' + name.replaceAll('`', '``') + '`';
  if (kind === 'mssql') return '[' + name.replaceAll(']', ']]') + ']';
  return '"' + name.replaceAll('"', '""') + '"';
}

/** SQLite has no schemas in this sense, so its table names are never qualified. */
export function qualifiedTableName(kind: DialectKind, schema: string | null | undefined, table: string): string {
  const quotedTable = quoteIdentifier(kind, table);
  if (!schema || kind === 'sqlite') return quotedTable;
  return `${quoteIdentifier(kind, schema)}.${quotedTable}`;
}

/**
 * A single-quoted literal of `text`. The MySQL family treats a backslash as an escape inside literals,
 * so it is doubled there; SQL Server gets the N prefix so that non-Latin text keeps its characters.
 */
export function stringLiteral(kind: DialectKind, text: string): string {
  const escaped = (isMysqlFamily(kind) ? text.replaceAll('\\', '\\\\') : text).replaceAll("'", "''");
  return `${kind === 'mssql' ? 'N' : ''}'${escaped}'`;
}

/** T-SQL has no boolean literals: its bit columns take 1 and 0, as the MySQL family's do. */
export function booleanLiteral(kind: DialectKind, value: boolean): string {
  if (kind === 'cassandra') return value ? 'true' : 'false';
  if (isMysqlFamily(kind) || kind === 'mssql') return value ? '1' : '0';
  return value ? 'TRUE' : 'FALSE';
}

/** `column` and `literal` are SQL texts already quoted by the helpers above. */
export function caseInsensitiveLike(kind: DialectKind, column: string, literal: string): string {
  if (isPostgresFamily(kind)) return `${column} ILIKE ${literal}`;
  return `LOWER(${column}) LIKE LOWER(${literal})`;
}

function rowCount(value: unknown): number {
  const number = Number(value);
  return Number.isFinite(number) ? Math.max(0, Math.floor(number)) : 0;
}

/** The arguments may come from untyped places, so anything but a finite number counts as 0. */
export function pagingClause(kind: DialectKind, limit: unknown, offset: unknown): string {
  const rows = rowCount(limit);
  const skipped = rowCount(offset);
  if (kind === 'mssql') return `OFFSET ${skipped} ROWS FETCH NEXT ${rows} ROWS ONLY`;
  return `LIMIT ${rows} OFFSET ${skipped}`;
}

export function formatterLanguage(kind: DialectKind): SqlLanguage {
  switch (kind) {
    case 'postgres':
    case 'cockroachdb':
      return 'postgresql';
    case 'mysql':
    case 'mariadb':
    case 'tidb':
    case 'sqlite':
      return kind;
    case 'mssql':
      return 'transactsql';
    default:
      return 'sql';
  }
}
