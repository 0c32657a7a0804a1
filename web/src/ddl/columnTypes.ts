// The column types the create-table dialog and the alter-table editor offer for each database kind,
// and the type a new or id column starts with. An unknown or absent kind is treated as PostgreSQL.
import type { SelectOption } from '../components/CustomSelect';
import type { DbType } from '../lib/records';

type TypeKind = 'postgres' | 'cockroachdb' | 'mysql' | 'mssql' | 'sqlite' | 'cassandra';

interface KindTypes {
  types: readonly string[];
  defaultColumnType: string;
  autoIdColumnType: string;
  supportsColumnConstraints: boolean;
}

const kindTypes: Record<TypeKind, KindTypes> = {
  postgres: {
    types: [
      'integer',
      'bigint',
      'smallint',
      'serial',
      'bigserial',
      'text',
      'varchar(255)',
      'char(1)',
      'boolean',
      'timestamp',
      'timestamptz',
      'date',
      'time',
      'numeric',
      'real',
      'double precision',
      'uuid',
      'json',
      'jsonb',
      'bytea',
    ],
    defaultColumnType: 'text',
    autoIdColumnType: 'serial',
    supportsColumnConstraints: true,
  },
  cockroachdb: {
    types: [
      'INT8',
      'INT4',
      'INT2',
      'SERIAL',
      'STRING',
      'VARCHAR(255)',
      'BOOL',
      'TIMESTAMP',
      'TIMESTAMPTZ',
      'DATE',
      'TIME',
      'DECIMAL',
      'FLOAT4',
      'FLOAT8',
      'UUID',
      'JSONB',
      'BYTES',
    ],
    defaultColumnType: 'STRING',
    autoIdColumnType: 'SERIAL',
    supportsColumnConstraints: true,
  },
  mysql: {
    types: [
      'INT',
      'INT AUTO_INCREMENT',
      'BIGINT',
      'BIGINT AUTO_INCREMENT',
      'SMALLINT',
      'TINYINT',
      'VARCHAR(255)',
      'CHAR(1)',
      'TEXT',
      'LONGTEXT',
      'BOOLEAN',
      'DATETIME',
      'TIMESTAMP',
      'DATE',
      'TIME',
      'DECIMAL(10,2)',
      'FLOAT',
      'DOUBLE',
      'JSON',
      'BLOB',
    ],
    defaultColumnType: 'VARCHAR(255)',
    autoIdColumnType: 'INT AUTO_INCREMENT',
    supportsColumnConstraints: true,
  },
  mssql: {
    types: [
      'INT',
      'INT IDENTITY(1,1)',
      'BIGINT',
      'BIGINT IDENTITY(1,1)',
      'SMALLINT',
      'TINYINT',
      'NVARCHAR(255)',
      'NVARCHAR(MAX)',
      'VARCHAR(255)',
      'NCHAR(1)',
      'BIT',
      'DATETIME2',
      'DATETIMEOFFSET',
      'DATE',
      'TIME',
      'DECIMAL(18,2)',
      'REAL',
      'FLOAT',
      'UNIQUEIDENTIFIER',
      'VARBINARY(MAX)',
    ],
    defaultColumnType: 'NVARCHAR(255)',
    autoIdColumnType: 'INT IDENTITY(1,1)',
    supportsColumnConstraints: true,
  },
  sqlite: {
    types: ['INTEGER', 'TEXT', 'REAL', 'NUMERIC', 'BLOB', 'BOOLEAN', 'DATETIME'],
    defaultColumnType: 'TEXT',
    autoIdColumnType: 'INTEGER',
    supportsColumnConstraints: true,
  },
  cassandra: {
    types: [
      'uuid',
      'timeuuid',
      'text',
      'int',
      'bigint',
      'smallint',
      'boolean',
      'timestamp',
      'date',
      'time',
      'decimal',
      'float',
      'double',
      'blob',
      'inet',
      'list<text>',
      'set<text>',
      'map<text, text>',
    ],
    defaultColumnType: 'text',
    autoIdColumnType: 'uuid',
    supportsColumnConstraints: false,
  },
};

function typesOf(kind: DbType | string | null | undefined): KindTypes {
  switch (kind) {
    case 'cockroachdb':
    case 'mssql':
    case 'sqlite':
    case 'cassandra':
      return kindTypes[kind];
    case 'mysql':
    case 'mariadb':
    case 'tidb':
      return kindTypes.mysql;
    default:
      return kindTypes.postgres;
  }
}

/** The types offered for `kind`, in the order offered. */
export function typeListFor(kind: DbType | string | null | undefined): readonly string[] {
  return typesOf(kind).types;
}

/** The type a column added by the user starts with. */
export function defaultColumnType(kind: DbType | string | null | undefined): string {
  return typesOf(kind).defaultColumnType;
}

/** The type of the id column the create-table dialog proposes. */
export function autoIdColumnType(kind: DbType | string | null | undefined): string {
  return typesOf(kind).autoIdColumnType;
}

/** Whether columns take NOT NULL and DEFAULT on this kind (Cassandra has neither). */
export function supportsColumnConstraints(kind: DbType | string | null | undefined): boolean {
  return typesOf(kind).supportsColumnConstraints;
}

/**
 * The list as select options; a current type the list does not hold comes first, so a column of a
 * type that is not offered keeps its type selectable.
 */
export function typeOptions(types: readonly string[], current: string): SelectOption[] {
  const listed = types.map((type) => ({ value: type, label: type }));
  return current !== '' && !types.includes(current) ? [{ value: current, label: current }, ...listed] : listed;
}
