// The tables a truncate empties besides the one it names. The PostgreSQL family truncates with
// CASCADE and without ONLY: it empties the table's inheritance children and partitions, at every
// level, and then every table whose foreign key points at a table it empties, so those are found
// by following the referenced-by listing from all of them, level by level.
// Invariant: every table is listed once and the walk ends on cycles and self-references; the
// truncated table itself is never among the others.
import type { ReferencedByInfo, TableInfo } from '../lib/records';

export interface TableRef {
  schema: string;
  table: string;
}

export type ReferencedByListing = (schema: string, table: string) => Promise<readonly ReferencedByInfo[]>;

/** The tables that inherit from a table directly, partitions included. */
export type ChildListing = (parent: TableRef) => readonly TableRef[];

const refKey = ({ schema, table }: TableRef) => JSON.stringify([schema, table]);

/** The children of each table among `tables`, the table listings of every schema of a database. */
export function childrenAmong(tables: readonly TableInfo[]): ChildListing {
  const byParent = new Map<string, TableRef[]>();
  for (const { schema, name, parent_table } of tables) {
    if (!parent_table) continue;
    const children = byParent.get(parent_table) ?? [];
    children.push({ schema, table: name });
    byParent.set(parent_table, children);
  }
  // The listing names a parent as "schema.table".
  return ({ schema, table }) => byParent.get(`${schema}.${table}`) ?? [];
}

/**
 * Every table that inherits from `start` at any level, then every table that refers to `start` or
 * to one of those, directly or through other such tables; nearest first and in the listings' order
 * within a level. Rejects with the first listing that fails.
 */
export async function cascadedTables(start: TableRef, listReferencedBy: ReferencedByListing, childrenOf: ChildListing = () => []): Promise<TableRef[]> {
  const seen = new Set([refKey(start)]);
  const unseen = (ref: TableRef) => {
    const key = refKey(ref);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  };
  const descendants: TableRef[] = [];
  for (let generation = [start]; generation.length > 0;) {
    generation = generation.flatMap(childrenOf).filter(unseen);
    descendants.push(...generation);
  }
  const found: TableRef[] = [...descendants];
  let level: TableRef[] = [start, ...descendants];
  while (level.length > 0) {
    const listings = await Promise.all(level.map(({ schema, table }) => listReferencedBy(schema, table)));
    const next: TableRef[] = [];
    for (const reference of listings.flat()) {
      const ref = { schema: reference.referencing_schema, table: reference.referencing_table };
      if (unseen(ref)) next.push(ref);
    }
    found.push(...next);
    level = next;
  }
  return found;
}

/** What the truncate was found to empty besides its table, or why that could not be found. */
export type CascadeFinding = { tables: TableRef[] } | { failure: string };

/**
 * The question before truncating `schema`.`table`: the one-table text, followed, where the truncate
 * cascades, by the tables it also empties (named with their schema when it is not the table's) or
 * by the failure to list them.
 */
export function truncateQuestion(schema: string, table: string, cascade: CascadeFinding | null): string {
  const question = `Are you sure you want to truncate table "${schema}.${table}"? All data will be permanently deleted.`;
  if (cascade === null) return question;
  if ('failure' in cascade) {
    return `${question} The tables that inherit from it or refer to it, which the truncate would also empty, could not be listed: ${cascade.failure}`;
  }
  if (cascade.tables.length === 0) return question;
  const names = cascade.tables.map((ref) => `"${ref.schema === schema ? ref.table : `${ref.schema}.${ref.table}`}"`);
  return `${question} It also empties every table that inherits from it or refers to it, directly or through another: ${names.join(', ')}.`;
}
