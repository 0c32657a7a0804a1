// The statements the alter-table preview writes for each kind, as its backend writes them: the
// nullability, type and rename forms of each engine, the column a restatement keeps, and the
// changes an engine refuses or runs nothing for. alterStatementCases.json holds one statement per
// kind and operation that the backend's alter builders are checked against too.
import { describe, expect, it } from 'vitest';
import { columnInfo } from '../../tests/fixtures/catalogRecords';
import type { AlterTableOperation, DbType } from '../lib/records';
import { buildAlterTableSql } from './alterTableSql';
import shared from './alterStatementCases.json';

// The list as an apply sends it (renames first), on names that need quoting in every dialect.
const everyChange: AlterTableOperation[] = [
  { op: 'rename_column', old_name: 'a`b', new_name: 'c]d' },
  { op: 'change_type', column_name: 'qty', new_type: 'bigint' },
  { op: 'set_nullable', column_name: 'qty', nullable: false },
  { op: 'set_default', column_name: 'qty', default_value: '0' },
  { op: 'set_default', column_name: 'qty', default_value: null },
  { op: 'drop_column', column_name: 'old "x"' },
  { op: 'add_column', column: { name: 'note', data_type: 'varchar(9)', is_nullable: false, is_primary_key: false, default_value: "'n'" } },
];

const postgresLines = (table: string) => [
  `ALTER TABLE ${table} RENAME COLUMN "a\`b" TO "c]d";`,
  `ALTER TABLE ${table} ALTER COLUMN "qty" TYPE bigint;`,
  `ALTER TABLE ${table} ALTER COLUMN "qty" SET NOT NULL;`,
  `ALTER TABLE ${table} ALTER COLUMN "qty" SET DEFAULT 0;`,
  `ALTER TABLE ${table} ALTER COLUMN "qty" DROP DEFAULT;`,
  `ALTER TABLE ${table} DROP COLUMN "old ""x""";`,
  `ALTER TABLE ${table} ADD COLUMN "note" varchar(9) NOT NULL DEFAULT 'n';`,
];

const mysqlLines = [
  'ALTER TABLE `shop`.`or"ders` RENAME COLUMN `a``b` TO `c]d`;',
  'ALTER TABLE `shop`.`or"ders` MODIFY COLUMN `qty` bigint NULL;',
  'ALTER TABLE `shop`.`or"ders` MODIFY COLUMN `qty` bigint NOT NULL;',
  'ALTER TABLE `shop`.`or"ders` ALTER COLUMN `qty` SET DEFAULT 0;',
  'ALTER TABLE `shop`.`or"ders` ALTER COLUMN `qty` DROP DEFAULT;',
  'ALTER TABLE `shop`.`or"ders` DROP COLUMN `old "x"`;',
  "ALTER TABLE `shop`.`or\"ders` ADD COLUMN `note` varchar(9) NOT NULL DEFAULT 'n';",
  '-- Servers before MySQL 8.0.3 and MariaDB 10.5.2 rename a column with CHANGE COLUMN, restating it.',
  '-- MODIFY COLUMN restates the whole column as the server holds it when the statement runs: the type as declared (with its length), character set, collation, default, ON UPDATE, AUTO_INCREMENT, comment and CHECK.',
];

const input = (kind: DbType | undefined, operations: AlterTableOperation[], tableName = 'or"ders', qtyDefault: string | null = null) => ({
  kind,
  database: 'shop',
  schema: 'sales',
  tableName,
  operations,
  columns: [columnInfo('id', { data_type: 'int', is_nullable: false }), columnInfo('qty', { data_type: 'int', default_value: qtyDefault })],
});

describe('the ALTER TABLE preview', () => {
  it.each<[DbType | undefined, string[]]>([
    ['postgres', postgresLines('"sales"."or""ders"')],
    ['cockroachdb', postgresLines('"sales"."or""ders"')],
    [undefined, postgresLines('"sales"."or""ders"')],
    ['mysql', mysqlLines],
    ['mariadb', mysqlLines],
    ['tidb', mysqlLines],
    ['sqlite', ['-- Nothing runs: SQLite does not support this ALTER TABLE operation']],
    [
      'mssql',
      [
        `EXEC sp_rename N'sales.[or"ders].a\`b', N'c]d', N'COLUMN';`,
        'ALTER TABLE [sales].[or"ders] ALTER COLUMN [qty] bigint NULL;',
        'ALTER TABLE [sales].[or"ders] ALTER COLUMN [qty] bigint NOT NULL;',
        'ALTER TABLE [sales].[or"ders] ADD DEFAULT (0) FOR [qty];',
        '-- ALTER TABLE [sales].[or"ders] DROP CONSTRAINT with the name of the default constraint of [qty], if it has one',
        'ALTER TABLE [sales].[or"ders] DROP COLUMN [old "x"];',
        `ALTER TABLE [sales].[or"ders] ADD [note] varchar(9) DEFAULT ('n') NOT NULL;`,
        '-- ALTER COLUMN restates the type as declared (with its length) and the collation as the server holds them when the statement runs.',
      ],
    ],
    [
      'cassandra',
      [
        'ALTER TABLE "shop"."or""ders" RENAME "a`b" TO "c]d";',
        'ALTER TABLE "shop"."or""ders" ALTER "qty" TYPE bigint;',
        'ALTER TABLE "shop"."or""ders" DROP "old ""x""";',
        'ALTER TABLE "shop"."or""ders" ADD "note" varchar(9);',
        '-- CQL columns have neither NOT NULL nor a default: those changes run nothing.',
      ],
    ],
  ])('on %s: each change in sending order, in the statement the backend runs', (kind, lines) => {
    expect(buildAlterTableSql(input(kind, everyChange)).split('\n')).toEqual(lines);
  });

  // The table rename comes first; the column is restated as the statements before leave it.
  const renames: AlterTableOperation[] = [
    { op: 'rename_table', new_name: 'new name' },
    { op: 'rename_column', old_name: 'qty', new_name: 'amount' },
    { op: 'set_nullable', column_name: 'amount', nullable: false },
  ];
  it.each<[DbType, string[]]>([
    [
      'postgres',
      [
        'ALTER TABLE "sales"."t" RENAME TO "new name";',
        'ALTER TABLE "sales"."new name" RENAME COLUMN "qty" TO "amount";',
        'ALTER TABLE "sales"."new name" ALTER COLUMN "amount" SET NOT NULL;',
      ],
    ],
    [
      'mariadb',
      [
        'RENAME TABLE `shop`.`t` TO `shop`.`new name`;',
        'ALTER TABLE `shop`.`new name` RENAME COLUMN `qty` TO `amount`;',
        'ALTER TABLE `shop`.`new name` MODIFY COLUMN `amount` int NOT NULL;',
        mysqlLines[7]!,
        mysqlLines[8]!,
      ],
    ],
    [
      'mssql',
      [
        "EXEC sp_rename N'sales.t', N'new name';",
        "EXEC sp_rename N'sales.new name.qty', N'amount', N'COLUMN';",
        'ALTER TABLE [sales].[new name] ALTER COLUMN [amount] int NOT NULL;',
        '-- ALTER COLUMN restates the type as declared (with its length) and the collation as the server holds them when the statement runs.',
      ],
    ],
    ['cassandra', ["-- Nothing runs: Cassandra does not support renaming tables (attempted rename to 'new name')"]],
  ])('on %s: a table and a column renamed, then the renamed column made NOT NULL', (kind, lines) => {
    expect(buildAlterTableSql(input(kind, renames, 't', '5')).split('\n')).toEqual(lines);
  });

  it('on SQLite writes the changes SQLite has, on the bare table name', () => {
    const operations: AlterTableOperation[] = [
      { op: 'rename_table', new_name: 'goods' },
      { op: 'rename_column', old_name: 'qty', new_name: 'amount' },
      { op: 'drop_column', column_name: 'id' },
      { op: 'add_column', column: { name: 'added', data_type: 'TEXT', is_nullable: true, is_primary_key: false, default_value: "'x'" } },
    ];
    expect(buildAlterTableSql(input('sqlite', operations, 'items')).split('\n')).toEqual([
      'ALTER TABLE "items" RENAME TO "goods";',
      'ALTER TABLE "goods" RENAME COLUMN "qty" TO "amount";',
      'ALTER TABLE "goods" DROP COLUMN "id";',
      `ALTER TABLE "goods" ADD COLUMN "added" TEXT DEFAULT 'x';`,
    ]);
  });

  it('says there is nothing to do', () => {
    expect(buildAlterTableSql(input('postgres', []))).toBe('-- No changes');
  });

  it('writes markup in a name as plain quoted text', () => {
    const name = '<img src=x onerror=alert(1)>';
    expect(buildAlterTableSql(input('postgres', [{ op: 'drop_column', column_name: name }], 't'))).toBe(`ALTER TABLE "sales"."t" DROP COLUMN "${name}";`);
  });
});

describe('the statements shared with the backend', () => {
  const { database, schema, table, column, cases } = shared;
  it.each(cases.map((entry) => [entry.kind, entry.operation.op, entry] as const))('on %s: %s', (_kind, _op, { kind, operation, statement }) => {
    const lines = buildAlterTableSql({
      kind: kind as DbType,
      database,
      schema,
      tableName: table,
      operations: [operation as AlterTableOperation],
      columns: [columnInfo(column.name, { data_type: column.data_type, is_nullable: column.is_nullable })],
    }).split('\n');
    if (statement === null) expect(lines.every((line) => line.startsWith('--'))).toBe(true);
    else expect(lines[0]).toBe(`${statement};`);
  });
});
