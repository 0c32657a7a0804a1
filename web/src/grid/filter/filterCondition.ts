// The filter bar's condition rows and the SQL condition text they turn into, which the grid sends as
// the row filter of its fetches (the backend checks that text before using it).
// Invariant: every column name is quoted and every value is either a plain number for a numeric column
// or a string literal, both through the dialect helpers; no typed text reaches the SQL unescaped.
import { caseInsensitiveLike, quoteIdentifier, stringLiteral, type DialectKind } from '../../lib/dialect';
import type { ColumnInfo } from '../../lib/records';
import { isNumericType } from '../../lib/values';

export const filterOperators = ['=', '!=', '>', '<', '>=', '<=', 'LIKE', 'ILIKE', 'IS NULL', 'IS NOT NULL'] as const;

export type FilterOperator = (typeof filterOperators)[number];

export type FilterJoin = 'AND' | 'OR';

export interface FilterCondition {
  id: string;
  /** Empty when the table has no columns. */
  column: string;
  operator: FilterOperator;
  /** As typed; unused by the operators that take no value. */
  value: string;
  /** How the row attaches to the rows before it; the first row's join is unused. */
  join: FilterJoin;
}

export function takesValue(operator: FilterOperator): boolean {
  return operator !== 'IS NULL' && operator !== 'IS NOT NULL';
}

/** A fresh row on the first column; `id` must differ from the ids of the rows beside it. */
export function blankFilterCondition(columns: readonly ColumnInfo[], id: string): FilterCondition {
  return { id, column: columns[0]?.name ?? '', operator: '=', value: '', join: 'AND' };
}

export function defaultFilterConditions(columns: readonly ColumnInfo[]): FilterCondition[] {
  return [blankFilterCondition(columns, '1')];
}

/** No plus sign: "+5" is written as a text literal. */
const plainNumber = /^-?\d+(\.\d+)?([eE][+-]?\d+)?$/;

function conditionText(row: FilterCondition, columns: readonly ColumnInfo[], kind: DialectKind): string {
  const column = quoteIdentifier(kind, row.column);
  const value = row.value.trim();
  switch (row.operator) {
    case 'IS NULL':
    case 'IS NOT NULL':
      return `${column} ${row.operator}`;
    case 'LIKE':
      return `${column} LIKE ${stringLiteral(kind, value)}`;
    case 'ILIKE':
      return caseInsensitiveLike(kind, column, stringLiteral(kind, value));
    default: {
      const declared = columns.find((candidate) => candidate.name === row.column);
      const numeric = declared !== undefined && isNumericType(declared.data_type) && plainNumber.test(value);
      return `${column} ${row.operator} ${numeric ? value : stringLiteral(kind, value)}`;
    }
  }
}

/**
 * The condition text of the rows, or null when no row is complete. Rows join strictly from the left:
 * A AND B OR C is (A AND B) OR C, never AND before OR, so the result reads as the rows are listed.
 */
export function buildFilterCondition(rows: readonly FilterCondition[], columns: readonly ColumnInfo[], kind: DialectKind): string | null {
  const kept = rows.filter((row) => row.column !== '' && (!takesValue(row.operator) || row.value.trim() !== ''));
  if (kept.length === 0) return null;
  let text = conditionText(kept[0], columns, kind);
  let previousJoin: FilterJoin | null = null;
  for (const row of kept.slice(1)) {
    if (previousJoin !== null && row.join !== previousJoin) text = `(${text})`;
    text = `${text} ${row.join} ${conditionText(row, columns, kind)}`;
    previousJoin = row.join;
  }
  return text;
}
