// Formatting follows the connection's dialect: each kind keeps the syntax only its own dialect
// knows, a blank text is left alone, and a text the dialect rejects is kept with a toast saying why.
import { afterEach, describe, expect, it } from 'vitest';
import type { DbType } from '../../lib/records';
import { toastStore } from '../../lib/toastStore';
import { formatQueryText } from './formatQuery';

afterEach(() => {
  for (const toast of toastStore.getState().toasts) toastStore.getState().removeToast(toast.id);
});

describe('formatQueryText', () => {
  it.each<{ kind: DbType; sql: string; formatted: string }>([
    { kind: 'postgres', sql: 'select a::int from t where c @> d', formatted: 'select\n  a::int\nfrom\n  t\nwhere\n  c @> d' },
    { kind: 'cockroachdb', sql: 'select a::int from t', formatted: 'select\n  a::int\nfrom\n  t' },
    { kind: 'mssql', sql: 'SELECT [order id] FROM dbo.t WHERE x = @p', formatted: 'SELECT\n  [order id]\nFROM\n  dbo.t\nWHERE\n  x = @p' },
    { kind: 'mysql', sql: 'select `a b` from t', formatted: 'select\n  `a b`\nfrom\n  t' },
    { kind: 'mariadb', sql: 'select `a b` from t', formatted: 'select\n  `a b`\nfrom\n  t' },
    { kind: 'tidb', sql: 'select `a b` from t', formatted: 'select\n  `a b`\nfrom\n  t' },
    { kind: 'sqlite', sql: 'SELECT 1; select 2', formatted: 'SELECT\n  1;\n\nselect\n  2' },
  ])('$kind', ({ kind, sql, formatted }) => {
    expect(formatQueryText(sql, kind)).toBe(formatted);
    expect(toastStore.getState().toasts).toEqual([]);
  });

  it('leaves a blank text alone', () => {
    expect(formatQueryText(' \n\t', 'postgres')).toBeNull();
    expect(toastStore.getState().toasts).toEqual([]);
  });

  it.each<{ kind: DbType | undefined; sql: string }>([
    { kind: 'cassandra', sql: 'select a::int from t' },
    { kind: undefined, sql: 'SELECT [a] FROM t' },
    { kind: 'postgres', sql: 'select `a b` from t' },
  ])('keeps the text and says why when $kind rejects it', ({ kind, sql }) => {
    expect(formatQueryText(sql, kind)).toBeNull();
    const [toast] = toastStore.getState().toasts;
    expect(toast.type).toBe('error');
    expect(toast.message).toMatch(/^Couldn't format SQL: Parse error: Unexpected "/);
  });
});
