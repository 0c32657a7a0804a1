// The table an editable result belongs to: found only when the statement's names, read as the
// server reads them, match exactly one table of the console's table list.
import { describe, expect, it } from 'vitest';
import type { DbType } from '../lib/records';
import { detectSingleTableSelect } from './analysis/detectSingleTableSelect';
import { resolveSourceTable } from './sourceTable';

const catalog = [
  { schema: 'public', name: 'users' },
  { schema: 'public', name: 'Orders' },
  { schema: 'app', name: 'orders' },
  { schema: 'app', name: 'items' },
  { schema: 'archive', name: 'items' },
];

describe('resolveSourceTable', () => {
  it.each<{ sql: string; kind: DbType; table: string | null; note?: string }>([
    // The PostgreSQL family folds unquoted names to lower case and keeps quoted ones.
    { sql: 'SELECT * FROM Users', kind: 'postgres', table: 'public.users' },
    { sql: 'SELECT * FROM "Users"', kind: 'postgres', table: null, note: 'Read-only: no table Users in the table list' },
    { sql: 'SELECT * FROM "Orders"', kind: 'cockroachdb', table: 'public.Orders' },
    { sql: 'SELECT * FROM ORDERS', kind: 'postgres', table: 'app.orders' },
    { sql: 'SELECT * FROM PUBLIC.ORDERS', kind: 'postgres', table: null, note: 'Read-only: no table PUBLIC.ORDERS in the table list' },
    { sql: 'SELECT * FROM App.Orders', kind: 'postgres', table: 'app.orders' },
    // Case-blind kinds: an unquoted name may match tables that differ only in case.
    { sql: 'SELECT * FROM USERS', kind: 'sqlite', table: 'public.users' },
    // SQLite ignores the case of quoted names as well.
    { sql: 'SELECT * FROM "Users"', kind: 'sqlite', table: 'public.users' },
    { sql: 'SELECT * FROM "PUBLIC".[USERS]', kind: 'sqlite', table: 'public.users' },
    { sql: 'SELECT * FROM [Orders]', kind: 'mssql', table: 'public.Orders' },
    { sql: 'SELECT * FROM public.orders', kind: 'mysql', table: 'public.Orders' },
    {
      sql: 'SELECT * FROM orders',
      kind: 'mariadb',
      table: null,
      note: 'Read-only: orders matches several tables (public.Orders, app.orders)',
    },
    // A name in several schemas is never guessed, whatever the kind.
    {
      sql: 'SELECT * FROM items',
      kind: 'postgres',
      table: null,
      note: 'Read-only: items matches several tables (app.items, archive.items)',
    },
    { sql: 'SELECT * FROM archive.items', kind: 'postgres', table: 'archive.items' },
    { sql: 'SELECT * FROM ghosts', kind: 'sqlite', table: null, note: 'Read-only: no table ghosts in the table list' },
  ])('$kind: $sql', ({ sql, kind, table, note = null }) => {
    const selected = detectSingleTableSelect(sql, kind);
    expect(selected).not.toBeNull();
    const { sourceTable, note: given } = resolveSourceTable(selected!, catalog, kind);
    expect(sourceTable && `${sourceTable.schema}.${sourceTable.table}`).toBe(table);
    expect(given).toBe(note);
  });

  it.each([
    ['an unqualified pg_ name on PostgreSQL', 'SELECT * FROM pg_notes', 'postgres', 'Read-only: pg_notes may be a system catalog table'],
    ['the same, quoted', 'SELECT * FROM "pg_notes"', 'cockroachdb', 'Read-only: pg_notes may be a system catalog table'],
  ] as const)('names no table for %s, even when the list holds it', (_case, sql, kind, note) => {
    const selected = detectSingleTableSelect(sql, kind)!;
    expect(resolveSourceTable(selected, [...catalog, { schema: 'public', name: 'pg_notes' }], kind)).toEqual({ sourceTable: null, note });
  });

  it('finds a pg_ table when the schema is written, and on kinds without that catalog', () => {
    const withNotes = [...catalog, { schema: 'public', name: 'pg_notes' }];
    expect(resolveSourceTable(detectSingleTableSelect('SELECT * FROM public.pg_notes', 'postgres')!, withNotes, 'postgres').sourceTable).toEqual({
      schema: 'public',
      table: 'pg_notes',
    });
    expect(resolveSourceTable(detectSingleTableSelect('SELECT * FROM pg_notes', 'sqlite')!, withNotes, 'sqlite').sourceTable).toEqual({
      schema: 'public',
      table: 'pg_notes',
    });
  });

  it('names no table when the list is empty', () => {
    const selected = detectSingleTableSelect('SELECT * FROM users', 'postgres')!;
    expect(resolveSourceTable(selected, [], 'postgres')).toEqual({
      sourceTable: null,
      note: 'Read-only: no table users in the table list',
    });
  });
});
