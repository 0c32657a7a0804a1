// The tables a cascading truncate also empties, walked over a stand-in referenced-by listing, and
// the question that names them.
import { describe, expect, it } from 'vitest';
import type { ReferencedByInfo } from '../lib/records';
import { cascadedTables, truncateQuestion, type TableRef } from './truncateCascade';

/** A listing from "schema.table" to the tables whose foreign keys point at it, one row per column pair. */
function listing(graph: Record<string, string[]>) {
  const asked: string[] = [];
  const list = async (schema: string, table: string): Promise<ReferencedByInfo[]> => {
    asked.push(`${schema}.${table}`);
    return (graph[`${schema}.${table}`] ?? []).map((from) => {
      const [referencing_schema, referencing_table] = from.split('.');
      return {
        constraint_name: `${referencing_table}_fk`,
        referencing_schema,
        referencing_table,
        referencing_column: 'ref',
        referenced_column: 'id',
        on_delete: 'NO ACTION',
        on_update: 'NO ACTION',
      };
    });
  };
  return { list, asked };
}

const names = (refs: TableRef[]) => refs.map(({ schema, table }) => `${schema}.${table}`);
const start = { schema: 'public', table: 'a' };

describe('the tables a truncate also empties', () => {
  it.each([
    ['none refer to it', {}, []],
    ['a chain a <- b <- c', { 'public.a': ['public.b'], 'public.b': ['public.c'] }, ['public.b', 'public.c']],
    [
      'nearest first, then the listing order',
      { 'public.a': ['public.z', 'audit.b'], 'audit.b': ['public.y'], 'public.z': ['public.x'] },
      ['public.z', 'audit.b', 'public.x', 'public.y'],
    ],
    ['a self-reference', { 'public.a': ['public.a', 'public.b'], 'public.b': ['public.b'] }, ['public.b']],
    ['a cycle back to the truncated table', { 'public.a': ['public.b'], 'public.b': ['public.c'], 'public.c': ['public.a'] }, ['public.b', 'public.c']],
    [
      'a table reached twice, and by two column pairs',
      { 'public.a': ['public.b', 'public.c', 'public.c'], 'public.b': ['public.c'] },
      ['public.b', 'public.c'],
    ],
    ['the same name in two schemas', { 'public.a': ['public.t', 'other.t'] }, ['public.t', 'other.t']],
  ])('%s', async (_case, graph: Record<string, string[]>, expected) => {
    const { list, asked } = listing(graph);
    expect(names(await cascadedTables(start, list))).toEqual(expected);
    // Each table's listing is asked for once.
    expect(asked).toEqual(['public.a', ...expected]);
  });

  it('takes the inheriting tables of every level first, then walks the references of all of them', async () => {
    const { list, asked } = listing({ 'public.c1': ['public.r'], 'public.g': ['public.a'], 'public.r': ['public.s'] });
    const children: Record<string, TableRef[]> = {
      'public.a': [
        { schema: 'public', table: 'c1' },
        { schema: 'public', table: 'c2' },
      ],
      'public.c2': [{ schema: 'public', table: 'g' }],
      // Children of a table reached by a reference are not emptied: a cascade truncates that table only.
      'public.r': [{ schema: 'public', table: 'r_child' }],
    };
    const childrenOf = ({ schema, table }: TableRef) => children[`${schema}.${table}`] ?? [];
    expect(names(await cascadedTables(start, list, childrenOf))).toEqual(['public.c1', 'public.c2', 'public.g', 'public.r', 'public.s']);
    expect(asked).toEqual(['public.a', 'public.c1', 'public.c2', 'public.g', 'public.r', 'public.s']);
  });

  it('rejects with the first listing that fails', async () => {
    const { list } = listing({ 'public.a': ['public.b'] });
    const failing = (schema: string, table: string) => (table === 'b' ? Promise.reject('permission denied for table b') : list(schema, table));
    await expect(cascadedTables(start, failing)).rejects.toBe('permission denied for table b');
  });
});

describe('the question before a truncate', () => {
  const alone = 'Are you sure you want to truncate table "public.a"? All data will be permanently deleted.';

  it.each([
    ['a kind that does not cascade', null, alone],
    ['no table refers to it', { tables: [] }, alone],
    [
      'tables of its own schema and of another',
      {
        tables: [
          { schema: 'public', table: 'b' },
          { schema: 'audit', table: 'c' },
        ],
      },
      `${alone} It also empties every table that inherits from it or refers to it, directly or through another: "b", "audit.c".`,
    ],
    [
      'names written as they are',
      { tables: [{ schema: 'public', table: '<b>"x"</b>' }] },
      `${alone} It also empties every table that inherits from it or refers to it, directly or through another: "<b>"x"</b>".`,
    ],
    [
      'a listing that failed',
      { failure: 'Connection lost' },
      `${alone} The tables that inherit from it or refer to it, which the truncate would also empty, could not be listed: Connection lost`,
    ],
  ])('%s', (_case, cascade, expected) => {
    expect(truncateQuestion('public', 'a', cascade)).toBe(expected);
  });
});
