import { describe, expect, it } from 'vitest';
import type { AlterTableOperation, DbType } from '../lib/records';
import { buildAlterTableSql, type PendingColumn } from './alterTableSql';

const pending = (name: string, fields: Partial<PendingColumn> = {}): PendingColumn => ({
  name,
  data_type: 'text',
  is_nullable: true,
  default_value: '',
  ...fields,
});

// One of each operation, on a column whose name needs quoting in every dialect.
const everyOperation: AlterTableOperation[] = [
  { op: 'drop_column', column_name: 'old "x"' },
  { op: 'rename_column', old_name: 'a`b', new_name: 'c]d' },
  { op: 'change_type', column_name: 'qty', new_type: 'bigint' },
  { op: 'set_nullable', column_name: 'qty', nullable: false },
  { op: 'set_nullable', column_name: 'qty', nullable: true },
  { op: 'set_default', column_name: 'qty', default_value: '0' },
  { op: 'set_default', column_name: 'qty', default_value: null },
  { op: 'add_column', column: { name: 'note', data_type: 'varchar(9)', is_nullable: false, is_primary_key: false, default_value: "'n'" } },
];

describe('the ALTER TABLE preview', () => {
  it.each<[DbType | undefined, string[]]>([
    [
      'postgres',
      [
        'ALTER TABLE "sales"."or""ders" RENAME TO "new name";',
        'ALTER TABLE "sales"."new name" DROP COLUMN "old ""x""";',
        'ALTER TABLE "sales"."new name" RENAME COLUMN "a`b" TO "c]d";',
        'ALTER TABLE "sales"."new name" ALTER COLUMN "qty" TYPE bigint;',
        'ALTER TABLE "sales"."new name" ALTER COLUMN "qty" SET NOT NULL;',
        'ALTER TABLE "sales"."new name" ALTER COLUMN "qty" DROP NOT NULL;',
        'ALTER TABLE "sales"."new name" ALTER COLUMN "qty" SET DEFAULT 0;',
        'ALTER TABLE "sales"."new name" ALTER COLUMN "qty" DROP DEFAULT;',
        `ALTER TABLE "sales"."new name" ADD COLUMN "note" varchar(9) NOT NULL DEFAULT 'n';`,
        'ALTER TABLE "sales"."new name" ADD COLUMN "extra" text;',
      ],
    ],
    [
      'mariadb',
      [
        'ALTER TABLE `sales`.`or"ders` RENAME TO `new name`;',
        'ALTER TABLE `sales`.`new name` DROP COLUMN `old "x"`;',
        'ALTER TABLE `sales`.`new name` RENAME COLUMN `a``b` TO `c]d`;',
        'ALTER TABLE `sales`.`new name` ALTER COLUMN `qty` TYPE bigint;',
        'ALTER TABLE `sales`.`new name` ALTER COLUMN `qty` SET NOT NULL;',
        'ALTER TABLE `sales`.`new name` ALTER COLUMN `qty` DROP NOT NULL;',
        'ALTER TABLE `sales`.`new name` ALTER COLUMN `qty` SET DEFAULT 0;',
        'ALTER TABLE `sales`.`new name` ALTER COLUMN `qty` DROP DEFAULT;',
        "ALTER TABLE `sales`.`new name` ADD COLUMN `note` varchar(9) NOT NULL DEFAULT 'n';",
        'ALTER TABLE `sales`.`new name` ADD COLUMN `extra` text;',
      ],
    ],
    [
      'mssql',
      [
        'ALTER TABLE [sales].[or"ders] RENAME TO [new name];',
        'ALTER TABLE [sales].[new name] DROP COLUMN [old "x"];',
        'ALTER TABLE [sales].[new name] RENAME COLUMN [a`b] TO [c]]d];',
        'ALTER TABLE [sales].[new name] ALTER COLUMN [qty] TYPE bigint;',
        'ALTER TABLE [sales].[new name] ALTER COLUMN [qty] SET NOT NULL;',
        'ALTER TABLE [sales].[new name] ALTER COLUMN [qty] DROP NOT NULL;',
        'ALTER TABLE [sales].[new name] ALTER COLUMN [qty] SET DEFAULT 0;',
        'ALTER TABLE [sales].[new name] ALTER COLUMN [qty] DROP DEFAULT;',
        "ALTER TABLE [sales].[new name] ADD [note] varchar(9) NOT NULL DEFAULT 'n';",
        'ALTER TABLE [sales].[new name] ADD [extra] text;',
      ],
    ],
    [
      'sqlite',
      [
        'ALTER TABLE "or""ders" RENAME TO "new name";',
        'ALTER TABLE "new name" DROP COLUMN "old ""x""";',
        'ALTER TABLE "new name" RENAME COLUMN "a`b" TO "c]d";',
        'ALTER TABLE "new name" ALTER COLUMN "qty" TYPE bigint;',
        'ALTER TABLE "new name" ALTER COLUMN "qty" SET NOT NULL;',
        'ALTER TABLE "new name" ALTER COLUMN "qty" DROP NOT NULL;',
        'ALTER TABLE "new name" ALTER COLUMN "qty" SET DEFAULT 0;',
        'ALTER TABLE "new name" ALTER COLUMN "qty" DROP DEFAULT;',
        `ALTER TABLE "new name" ADD COLUMN "note" varchar(9) NOT NULL DEFAULT 'n';`,
        'ALTER TABLE "new name" ADD COLUMN "extra" text;',
      ],
    ],
  ])('on %s: the rename first, then every operation in the order given, then the new columns', (kind, lines) => {
    const sql = buildAlterTableSql({
      kind,
      schema: 'sales',
      tableName: 'or"ders',
      newTableName: 'new name',
      operations: everyOperation,
      pendingColumns: [pending('  extra '), pending('   '), pending('')],
    });
    expect(sql.split('\n')).toEqual(lines);
  });

  it.each<[string, DbType | undefined, string, string]>([
    ['the cockroachdb kind', 'cockroachdb', 'public', 'ALTER TABLE "public"."t" ADD COLUMN "c" INT8 NOT NULL DEFAULT 1;'],
    ['the mysql kind', 'mysql', 'shop', 'ALTER TABLE `shop`.`t` ADD COLUMN `c` INT8 NOT NULL DEFAULT 1;'],
    ['the tidb kind', 'tidb', 'shop', 'ALTER TABLE `shop`.`t` ADD COLUMN `c` INT8 NOT NULL DEFAULT 1;'],
    ['an unknown kind', undefined, 'public', 'ALTER TABLE "public"."t" ADD COLUMN "c" INT8 NOT NULL DEFAULT 1;'],
    ['the cassandra kind (ADD alone)', 'cassandra', 'ks', 'ALTER TABLE "ks"."t" ADD "c" INT8 NOT NULL DEFAULT 1;'],
  ])('on %s, a new column writes NOT NULL before DEFAULT', (_case, kind, schema, line) => {
    const sql = buildAlterTableSql({
      kind,
      schema,
      tableName: 't',
      operations: [],
      pendingColumns: [pending('c', { data_type: 'INT8', is_nullable: false, default_value: '1' })],
    });
    expect(sql).toBe(line);
  });

  it('says there is nothing to do, and leaves out operations that name nothing', () => {
    const none = { kind: 'postgres' as const, schema: 'public', tableName: 't', pendingColumns: [pending(' ')] };
    expect(buildAlterTableSql({ ...none, operations: [] })).toBe('-- No changes');
    const empty = [
      { op: 'drop_column', column_name: '' },
      { op: 'rename_column', old_name: 'a', new_name: '' },
      { op: 'change_type', column_name: 'a', new_type: '' },
      { op: 'rename_table', new_name: 'x' },
    ] as AlterTableOperation[];
    expect(buildAlterTableSql({ ...none, operations: empty })).toBe('-- No changes');
  });

  it('writes markup in a name as plain quoted text', () => {
    const name = '<img src=x onerror=alert(1)>';
    const sql = buildAlterTableSql({
      kind: 'postgres',
      schema: 'public',
      tableName: 't',
      operations: [{ op: 'drop_column', column_name: name }],
      pendingColumns: [],
    });
    expect(sql).toBe(`ALTER TABLE "public"."t" DROP COLUMN "${name}";`);
  });
});
