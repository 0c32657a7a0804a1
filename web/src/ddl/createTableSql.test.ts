// The CREATE TABLE preview of every database kind: how it quotes and qualifies names, and where it
// writes DEFAULT, NOT NULL and the key.
import { describe, expect, it } from 'vitest';
import type { DbType } from '../lib/records';
import { buildCreateTableSql, type CreateTableColumn } from './createTableSql';

const column = (name: string, data_type: string, fields: Partial<CreateTableColumn> = {}): CreateTableColumn => ({
  name,
  data_type,
  is_nullable: true,
  is_primary_key: false,
  default_value: '',
  ...fields,
});
const key = (name: string, data_type: string) => column(name, data_type, { is_nullable: false, is_primary_key: true });

describe('buildCreateTableSql', () => {
  it.each<[string, DbType | undefined, string, string, string, CreateTableColumn[], string]>([
    [
      'PostgreSQL: schema-qualified, the key last',
      'postgres',
      'shop',
      'public',
      'orders',
      [key('id', 'serial'), column('note', 'text')],
      'CREATE TABLE "public"."orders" (\n    "id" serial NOT NULL,\n    "note" text,\n    PRIMARY KEY ("id")\n);',
    ],
    [
      'PostgreSQL: a double quote doubled, trimmed names, DEFAULT before NOT NULL',
      'postgres',
      'shop',
      'my "s"',
      'Or"ders',
      [column(' we"ird ', 'integer', { default_value: '0', is_nullable: false, is_primary_key: true }), column('b', 'text', { default_value: "'x'" })],
      'CREATE TABLE "my ""s"""."Or""ders" (\n    "we""ird" integer DEFAULT 0 NOT NULL,\n    "b" text DEFAULT \'x\',\n    PRIMARY KEY ("we""ird")\n);',
    ],
    [
      'an unknown kind writes as PostgreSQL',
      undefined,
      'shop',
      'public',
      'orders',
      [column('note', 'text')],
      'CREATE TABLE "public"."orders" (\n    "note" text\n);',
    ],
    [
      'CockroachDB: schema-qualified, double quotes',
      'cockroachdb',
      'shop',
      'public',
      'Ord"ers',
      [key('id', 'SERIAL'), column('note', 'STRING', { default_value: "'-'" })],
      'CREATE TABLE "public"."Ord""ers" (\n    "id" SERIAL NOT NULL,\n    "note" STRING DEFAULT \'-\',\n    PRIMARY KEY ("id")\n);',
    ],
    [
      'MySQL: backticks, qualified by the database, not the schema',
      'mysql',
      'shop',
      'ignored',
      'orders',
      [key('id', 'INT AUTO_INCREMENT'), column('note', 'TEXT')],
      'CREATE TABLE `shop`.`orders` (\n    `id` INT AUTO_INCREMENT NOT NULL,\n    `note` TEXT,\n    PRIMARY KEY (`id`)\n);',
    ],
    [
      'MariaDB: a backtick doubled',
      'mariadb',
      'sh`op',
      'sh`op',
      'or`ders',
      [column('a`b', 'INT', { default_value: '1', is_nullable: false })],
      'CREATE TABLE `sh``op`.`or``ders` (\n    `a``b` INT DEFAULT 1 NOT NULL\n);',
    ],
    [
      'TiDB: a two-column key in row order',
      'tidb',
      'shop',
      'shop',
      'pairs',
      [key('b', 'INT'), column('x', 'TEXT'), key('a', 'INT')],
      'CREATE TABLE `shop`.`pairs` (\n    `b` INT NOT NULL,\n    `x` TEXT,\n    `a` INT NOT NULL,\n    PRIMARY KEY (`b`, `a`)\n);',
    ],
    [
      'SQL Server: brackets, a closing bracket doubled',
      'mssql',
      'shop',
      'dbo',
      'or]ders',
      [key('id', 'INT IDENTITY(1,1)'), column('[note]', 'NVARCHAR(255)', { default_value: "N'-'" })],
      "CREATE TABLE [dbo].[or]]ders] (\n    [id] INT IDENTITY(1,1) NOT NULL,\n    [[note]]] NVARCHAR(255) DEFAULT N'-',\n    PRIMARY KEY ([id])\n);",
    ],
    [
      'SQLite: the bare quoted table name',
      'sqlite',
      'main',
      'main',
      'my "t"',
      [key('id', 'INTEGER'), column('made', 'DATETIME', { default_value: 'CURRENT_TIMESTAMP' })],
      'CREATE TABLE "my ""t""" (\n    "id" INTEGER NOT NULL,\n    "made" DATETIME DEFAULT CURRENT_TIMESTAMP,\n    PRIMARY KEY ("id")\n);',
    ],
    [
      'Cassandra: qualified by the keyspace, no NOT NULL and no DEFAULT',
      'cassandra',
      'shop',
      'ignored',
      'Ev"ents',
      [key('id', 'uuid'), column('body', 'text', { default_value: "'x'", is_nullable: false })],
      'CREATE TABLE "shop"."Ev""ents" (\n    "id" uuid,\n    "body" text,\n    PRIMARY KEY ("id")\n);',
    ],
  ])('%s', (_case, kind, database, schema, table, columns, expected) => {
    expect(buildCreateTableSql(kind, database, schema, table, columns)).toBe(expected);
  });

  it('writes markup-like names as text, quoted like any other name', () => {
    expect(buildCreateTableSql('postgres', 'db', 'public', '<img src=x onerror=alert(1)>', [column('<b>', 'text')])).toBe(
      'CREATE TABLE "public"."<img src=x onerror=alert(1)>" (\n    "<b>" text\n);',
    );
  });
});
