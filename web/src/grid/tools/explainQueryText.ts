// The statement the data grid's Explain panel explains: the one that reads the page on screen.
import { pagingClause, qualifiedTableName, quoteIdentifier, type DialectKind } from '../../lib/dialect';
import type { SortSpec } from '../../lib/records';
import { pageSize } from '../paging';

export interface GridQuery {
  schema: string;
  table: string;
  filter: string | null;
  sort: readonly SortSpec[];
  page: number;
}

export function gridQueryText(kind: DialectKind, query: GridQuery): string {
  let sql = `SELECT * FROM ${qualifiedTableName(kind, query.schema, query.table)}`;
  if (query.filter !== null) sql += ` WHERE ${query.filter}`;
  if (query.sort.length > 0) sql += ` ORDER BY ${query.sort.map((key) => `${quoteIdentifier(kind, key.column)} ${key.direction}`).join(', ')}`;
  else if (kind === 'mssql') sql += ' ORDER BY (SELECT NULL)';
  return `${sql} ${pagingClause(kind, pageSize, query.page * pageSize)}`;
}
