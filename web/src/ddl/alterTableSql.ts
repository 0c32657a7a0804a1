// The statements an alter-table apply runs, written before anything is sent, for each kind in the
// forms its backend writes (the MySQL family restates a column with MODIFY COLUMN, SQL Server renames
// with sp_rename, SQLite and Cassandra refuse what they lack). Invariant: it takes the very list the
// apply sends, in sending order, and every name reaches the text through the kind's quoting; what the
// backend reads from the catalog while it runs (a restated column's full definition, a constraint's
// name) is written from the column listing and said in a note line.
import { isMysqlFamily, quoteIdentifier } from '../lib/dialect';
import type { AlterTableOperation, ColumnDefinition, ColumnInfo, DbType } from '../lib/records';

/** A column the user is adding, as typed in the editor. */
export interface PendingColumn {
  name: string;
  data_type: string;
  is_nullable: boolean;
  default_value: string;
}

export interface AlterPreviewInput {
  kind: DbType | undefined;
  database: string;
  schema: string;
  tableName: string;
  /** What the apply sends, in its order (`operationsToSend`). */
  operations: readonly AlterTableOperation[];
  /** The table's columns as listed: what a restated column keeps. */
  columns: readonly ColumnInfo[];
}

/** A column as the statements before the current one leave it. */
interface KnownColumn {
  type: string;
  nullable: boolean;
}

type Known = Map<string, KnownColumn>;

/** The statements of one operation, its notes, or the refusal that keeps the whole list from running. */
interface Written {
  statements: string[];
  note?: string;
  refusal?: string;
}

/** How one kind writes each operation on `table`, its quoted current name. */
interface Writer {
  table(name: string): string;
  write(operation: AlterTableOperation, table: string, state: { name: string; known: Known }): Written;
}

const hasDefault = (value: string | null | undefined): value is string => value !== null && value !== undefined && value !== '';

const knownColumn = (known: Known, name: string): KnownColumn => known.get(name) ?? { type: '', nullable: true };

function postgresWriter(kind: DbType | undefined, schema: string): Writer {
  const quote = (name: string) => quoteIdentifier(kind, name);
  return {
    table: (name) => `${quote(schema)}.${quote(name)}`,
    write: (operation, table) => ({ statements: [commonStatement(kind, table, operation)] }),
  };
}

/** The forms PostgreSQL, CockroachDB and SQLite share: ADD COLUMN with NOT NULL before DEFAULT. */
function commonStatement(kind: DbType | undefined, table: string, operation: AlterTableOperation): string {
  const quote = (name: string) => quoteIdentifier(kind, name);
  switch (operation.op) {
    case 'add_column': {
      const { column } = operation;
      return `ALTER TABLE ${table} ADD COLUMN ${quote(column.name)} ${column.data_type}${column.is_nullable ? '' : ' NOT NULL'}${hasDefault(column.default_value) ? ` DEFAULT ${column.default_value}` : ''}`;
    }
    case 'drop_column':
      return `ALTER TABLE ${table} DROP COLUMN ${quote(operation.column_name)}`;
    case 'rename_column':
      return `ALTER TABLE ${table} RENAME COLUMN ${quote(operation.old_name)} TO ${quote(operation.new_name)}`;
    case 'rename_table':
      return `ALTER TABLE ${table} RENAME TO ${quote(operation.new_name)}`;
    case 'change_type':
      return `ALTER TABLE ${table} ALTER COLUMN ${quote(operation.column_name)} TYPE ${operation.new_type}`;
    case 'set_nullable':
      return `ALTER TABLE ${table} ALTER COLUMN ${quote(operation.column_name)} ${operation.nullable ? 'DROP NOT NULL' : 'SET NOT NULL'}`;
    case 'set_default':
      return `ALTER TABLE ${table} ALTER COLUMN ${quote(operation.column_name)} ${hasDefault(operation.default_value) ? `SET DEFAULT ${operation.default_value}` : 'DROP DEFAULT'}`;
  }
}

function sqliteWriter(): Writer {
  return {
    table: (name) => quoteIdentifier('sqlite', name),
    write: (operation, table) =>
      operation.op === 'change_type' || operation.op === 'set_nullable' || operation.op === 'set_default'
        ? { statements: [], refusal: 'SQLite does not support this ALTER TABLE operation' }
        : { statements: [commonStatement('sqlite', table, operation)] },
  };
}

const mysqlRestatementNote =
  'MODIFY COLUMN restates the whole column as the server holds it when the statement runs: the type as declared (with its length), character set, collation, default, ON UPDATE, AUTO_INCREMENT, comment and CHECK.';
const mysqlRenameNote = 'Servers before MySQL 8.0.3 and MariaDB 10.5.2 rename a column with CHANGE COLUMN, restating it.';

function mysqlWriter(kind: DbType | undefined, database: string): Writer {
  const quote = (name: string) => quoteIdentifier(kind, name);
  const modify = (table: string, name: string, column: KnownColumn): Written => ({
    statements: [`ALTER TABLE ${table} MODIFY COLUMN ${quote(name)} ${column.type} ${column.nullable ? 'NULL' : 'NOT NULL'}`],
    note: mysqlRestatementNote,
  });
  return {
    table: (name) => `${quote(database)}.${quote(name)}`,
    write: (operation, table, { known }) => {
      switch (operation.op) {
        case 'rename_table':
          return { statements: [`RENAME TABLE ${table} TO ${quote(database)}.${quote(operation.new_name)}`] };
        case 'rename_column':
          return { statements: [commonStatement(kind, table, operation)], note: mysqlRenameNote };
        case 'change_type':
          return modify(table, operation.column_name, { ...knownColumn(known, operation.column_name), type: operation.new_type });
        case 'set_nullable':
          return modify(table, operation.column_name, { ...knownColumn(known, operation.column_name), nullable: operation.nullable });
        default:
          return { statements: [commonStatement(kind, table, operation)] };
      }
    },
  };
}

/** N'…' with the quote doubled, as sp_rename takes its names. */
const unicodeLiteral = (text: string) => `N'${text.replaceAll("'", "''")}'`;
/** sp_rename's source: the parts joined by points, a part bracketed when it holds a point, a bracket or a double quote. */
const renameSource = (parts: string[]) => unicodeLiteral(parts.map((part) => (/[.[\]"]/.test(part) ? quoteIdentifier('mssql', part) : part)).join('.'));

const mssqlCollationNote = 'ALTER COLUMN restates the type as declared (with its length) and the collation as the server holds them when the statement runs.';

function mssqlWriter(schema: string): Writer {
  const quote = (name: string) => quoteIdentifier('mssql', name);
  const definition = (column: ColumnDefinition) => {
    const type = column.data_type.trim();
    const withDefault = column.default_value !== null && column.default_value.trim() !== '' ? ` DEFAULT (${column.default_value})` : '';
    return `${quote(column.name)} ${type}${withDefault} ${column.is_nullable ? 'NULL' : 'NOT NULL'}`;
  };
  const alterColumn = (table: string, name: string, type: string, nullable: boolean): Written => ({
    statements: [`ALTER TABLE ${table} ALTER COLUMN ${quote(name)} ${type} ${nullable ? 'NULL' : 'NOT NULL'}`],
    note: mssqlCollationNote,
  });
  return {
    table: (name) => `${quote(schema)}.${quote(name)}`,
    write: (operation, table, { name: tableName, known }) => {
      switch (operation.op) {
        case 'add_column':
          return { statements: [`ALTER TABLE ${table} ADD ${definition(operation.column)}`] };
        case 'drop_column':
          return { statements: [`ALTER TABLE ${table} DROP COLUMN ${quote(operation.column_name)}`] };
        case 'rename_column':
          return { statements: [`EXEC sp_rename ${renameSource([schema, tableName, operation.old_name])}, ${unicodeLiteral(operation.new_name)}, N'COLUMN'`] };
        case 'rename_table':
          return { statements: [`EXEC sp_rename ${renameSource([schema, tableName])}, ${unicodeLiteral(operation.new_name)}`] };
        case 'change_type':
          return alterColumn(table, operation.column_name, operation.new_type, knownColumn(known, operation.column_name).nullable);
        case 'set_nullable':
          return alterColumn(table, operation.column_name, knownColumn(known, operation.column_name).type, operation.nullable);
        case 'set_default':
          if (operation.default_value && operation.default_value.trim() !== '') {
            return { statements: [`ALTER TABLE ${table} ADD DEFAULT (${operation.default_value}) FOR ${quote(operation.column_name)}`] };
          }
          return {
            statements: [`-- ALTER TABLE ${table} DROP CONSTRAINT with the name of the default constraint of ${quote(operation.column_name)}, if it has one`],
          };
      }
    },
  };
}

function cassandraWriter(keyspace: string): Writer {
  const quote = (name: string) => quoteIdentifier('cassandra', name);
  return {
    table: (name) => `${quote(keyspace)}.${quote(name)}`,
    write: (operation, table) => {
      switch (operation.op) {
        case 'add_column':
          return { statements: [`ALTER TABLE ${table} ADD ${quote(operation.column.name)} ${operation.column.data_type}`] };
        case 'drop_column':
          return { statements: [`ALTER TABLE ${table} DROP ${quote(operation.column_name)}`] };
        case 'rename_column':
          return { statements: [`ALTER TABLE ${table} RENAME ${quote(operation.old_name)} TO ${quote(operation.new_name)}`] };
        case 'change_type':
          return { statements: [`ALTER TABLE ${table} ALTER ${quote(operation.column_name)} TYPE ${operation.new_type}`] };
        case 'rename_table':
          return { statements: [], refusal: `Cassandra does not support renaming tables (attempted rename to '${operation.new_name}')` };
        case 'set_nullable':
        case 'set_default':
          return { statements: [], note: 'CQL columns have neither NOT NULL nor a default: those changes run nothing.' };
      }
    },
  };
}

function writerFor(kind: DbType | undefined, database: string, schema: string): Writer {
  if (isMysqlFamily(kind)) return mysqlWriter(kind, database);
  if (kind === 'sqlite') return sqliteWriter();
  if (kind === 'mssql') return mssqlWriter(schema);
  if (kind === 'cassandra') return cassandraWriter(database);
  return postgresWriter(kind, schema);
}

/** The column list as `operation` leaves it, for the restatements after it. */
function follow(known: Known, operation: AlterTableOperation): void {
  const change = (name: string, update: Partial<KnownColumn>) => {
    known.set(name, { ...knownColumn(known, name), ...update });
  };
  switch (operation.op) {
    case 'add_column': {
      const { column } = operation;
      known.set(column.name, { type: column.data_type, nullable: column.is_nullable });
      return;
    }
    case 'drop_column':
      known.delete(operation.column_name);
      return;
    case 'rename_column': {
      const column = knownColumn(known, operation.old_name);
      known.delete(operation.old_name);
      known.set(operation.new_name, column);
      return;
    }
    case 'change_type':
      return change(operation.column_name, { type: operation.new_type });
    case 'set_nullable':
      return change(operation.column_name, { nullable: operation.nullable });
    case 'set_default':
    case 'rename_table':
      return;
  }
}

/** The statements of the apply, one a line and each ending in ";", then their notes; "-- No changes" for none. */
export function buildAlterTableSql({ kind, database, schema, tableName, operations, columns }: AlterPreviewInput): string {
  if (operations.length === 0) return '-- No changes';
  const writer = writerFor(kind, database, schema);
  const known: Known = new Map(columns.map((column) => [column.name, { type: column.data_type, nullable: column.is_nullable }]));
  const lines: string[] = [];
  const notes = new Set<string>();
  let name = tableName;
  for (const operation of operations) {
    const written = writer.write(operation, writer.table(name), { name, known });
    if (written.refusal) return `-- Nothing runs: ${written.refusal}`;
    for (const statement of written.statements) lines.push(statement.startsWith('--') ? statement : `${statement};`);
    if (written.note) notes.add(written.note);
    follow(known, operation);
    if (operation.op === 'rename_table') name = operation.new_name;
  }
  return [...lines, ...[...notes].map((note) => `-- ${note}`)].join('\n');
}
