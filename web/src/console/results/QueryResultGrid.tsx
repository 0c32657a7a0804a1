// The rows of one row-returning query result in the console, editable when they are the plain columns
// of one table with its whole primary key.
// Invariant: the inputs are the console's contract; a new `result` object drops every pending edit.
import type { QueryResult } from '../../lib/records';

export interface SourceTable {
  schema: string;
  table: string;
}

export interface QueryResultGridProps {
  result: QueryResult;
  connectionId: string;
  database: string;
  /** The one table the statement reads, resolved in the catalog; null leaves the grid read-only. */
  sourceTable: SourceTable | null;
  /** Why a single-table statement's table could not be resolved; shown on the read-only badge. */
  sourceTableNote?: string | null;
  /** Runs the last statement again (after saved edits); settles when its result is shown. */
  onReExecute: () => Promise<void>;
  tabId: string;
  isActive?: boolean;
}

// The rows are not drawn yet: a marked empty slot in the grid's place.
export function QueryResultGrid(_props: QueryResultGridProps) {
  return <div className="result-grid-empty-slot" data-testid="result-grid-slot" />;
}
