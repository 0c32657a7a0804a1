// The grid's page arithmetic: when a page request asks the server to count, what total to show when it
// did not, and the column order of a fetched page (primary-key columns first).
// Invariant: the count may be skipped only when the user moves to another page of the same table,
// sort and filter whose total is already known; every other load counts again.
import type { CellValue, ColumnInfo, SortSpec } from '../lib/records';

export const pageSize = 50;

/** The last counted (or estimated) total, with the request key it belongs to. */
export interface KnownTotal {
  key: string;
  total: number;
}

/** The previous request sent: its key and zero-based page. */
export interface PageRequest {
  key: string;
  page: number;
}

/** Requests with the same key share one total: the same table, sort and filter. */
export function requestKey(table: string, sort: SortSpec[], filter: string | null): string {
  return JSON.stringify([table, sort, filter ?? null]);
}

/** Whether the request for `page` under `key` asks the server for a fresh count. */
export function shouldCount(known: KnownTotal | null, previous: PageRequest | null, key: string, page: number): boolean {
  if (!known || known.key !== key) return true;
  if (!previous || previous.key !== key) return true;
  return previous.page === page;
}

/**
 * The total to show for an answer. A counted answer (0 or more) is taken as it is. An uncounted one
 * (-1) is judged by the page: a short page ends the table, so the rows up to its end are the total
 * (an empty page only says the table ends at or before it). A full page within the known total keeps
 * that total, and only one reaching past it adds one more row, so the way to a further page stays
 * open without ever promising a page beyond a count already known.
 */
export function shownTotal(answered: number, known: KnownTotal | null, key: string, page: number, received: number): number {
  if (answered >= 0) return answered;
  const knownTotal = known && known.key === key ? known.total : null;
  const reached = page * pageSize + received;
  if (received === 0) return Math.min(knownTotal ?? reached, reached);
  if (received < pageSize) return reached;
  if (knownTotal !== null && reached <= knownTotal) return knownTotal;
  return reached + 1;
}

export function pageCount(total: number): number {
  return Math.ceil(Math.max(0, total) / pageSize);
}

/** The pagination's left text: "1,234 rows · Showing 51 - 100", the range only when there are pages to move between. */
export function pageSummary(total: number, page: number, received: number, locale?: string): string {
  const rows = `${total.toLocaleString(locale)} rows`;
  if (pageCount(total) <= 1) return rows;
  const first = page * pageSize + 1;
  const last = page * pageSize + received;
  return `${rows} · Showing ${first.toLocaleString(locale)} - ${last.toLocaleString(locale)}`;
}

/** The columns with the primary-key ones first (each group in its returned order), every row moved alike. */
export function primaryKeyFirst(columns: ColumnInfo[], rows: CellValue[][]): { columns: ColumnInfo[]; rows: CellValue[][] } {
  const order = [
    ...columns.flatMap((column, index) => (column.is_primary_key ? [index] : [])),
    ...columns.flatMap((column, index) => (column.is_primary_key ? [] : [index])),
  ];
  if (order.every((from, to) => from === to)) return { columns, rows };
  return {
    columns: order.map((from) => columns[from]),
    rows: rows.map((row) => order.map((from) => row[from])),
  };
}
