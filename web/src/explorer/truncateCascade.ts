// The tables a truncate empties besides the one it names. The PostgreSQL family truncates with
// CASCADE, which also empties every table whose foreign key points at a table it empties, so they
// are found by following the referenced-by listing from the truncated table, level by level.
// Invariant: every table is listed once and the walk ends on cycles and self-references; the
// truncated table itself is never among the others.
import type { ReferencedByInfo } from '../lib/records';

export interface TableRef {
  schema: string;
  table: string;
}

export type ReferencedByListing = (schema: string, table: string) => Promise<readonly ReferencedByInfo[]>;

const refKey = ({ schema, table }: TableRef) => JSON.stringify([schema, table]);

/**
 * Every table that refers to `start`, directly or through other such tables, nearest first and in
 * the listing's order within a level. Rejects with the first listing that fails.
 */
export async function cascadedTables(start: TableRef, listReferencedBy: ReferencedByListing): Promise<TableRef[]> {
  const seen = new Set([refKey(start)]);
  const found: TableRef[] = [];
  let level: TableRef[] = [start];
  while (level.length > 0) {
    const listings = await Promise.all(level.map(({ schema, table }) => listReferencedBy(schema, table)));
    const next: TableRef[] = [];
    for (const reference of listings.flat()) {
      const ref = { schema: reference.referencing_schema, table: reference.referencing_table };
      if (seen.has(refKey(ref))) continue;
      seen.add(refKey(ref));
      next.push(ref);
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
    return `${question} The tables that refer to it, which the truncate would also empty, could not be listed: ${cascade.failure}`;
  }
  if (cascade.tables.length === 0) return question;
  const names = cascade.tables.map((ref) => `"${ref.schema === schema ? ref.table : `${ref.schema}.${ref.table}`}"`);
  return `${question} It also empties every table that refers to it, directly or through another: ${names.join(', ')}.`;
}
