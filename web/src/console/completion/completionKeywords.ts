// The SQL words the console's completion list always offers, in the order they are listed.
// Invariant: upper case, each once; completion inserts each followed by one space.
export const completionKeywords: readonly string[] = [
  'SELECT', 'FROM', 'WHERE', 'AND', 'OR', 'NOT', 'IN', 'IS', 'NULL', 'INSERT', 'INTO', 'VALUES', 'UPDATE', 'SET',
  'DELETE', 'CREATE', 'TABLE', 'ALTER', 'DROP', 'INDEX', 'JOIN', 'LEFT', 'RIGHT', 'INNER', 'OUTER', 'ON', 'AS',
  'ORDER', 'BY', 'GROUP', 'HAVING', 'LIMIT', 'OFFSET', 'DISTINCT', 'COUNT', 'SUM', 'AVG', 'MIN', 'MAX', 'CASE',
  'WHEN', 'THEN', 'ELSE', 'END', 'EXISTS', 'BETWEEN', 'LIKE', 'ILIKE', 'UNION', 'ALL', 'WITH', 'RETURNING',
  'CASCADE', 'TRUNCATE', 'EXPLAIN', 'ANALYZE', 'COALESCE', 'CAST', 'EXTRACT', 'LATERAL', 'CROSS', 'FULL', 'NATURAL',
  'USING', 'EXCEPT', 'INTERSECT', 'FETCH', 'FIRST', 'NEXT', 'ROWS', 'ONLY', 'ASC', 'DESC', 'NULLS', 'LAST',
  'SCHEMA', 'GRANT', 'REVOKE', 'PRIMARY', 'KEY', 'FOREIGN', 'REFERENCES', 'UNIQUE', 'CHECK', 'DEFAULT',
  'CONSTRAINT', 'BEGIN', 'COMMIT', 'ROLLBACK', 'BOOLEAN', 'INTEGER', 'BIGINT', 'SMALLINT', 'TEXT', 'VARCHAR',
  'TIMESTAMP', 'DATE', 'TIME', 'NUMERIC', 'DECIMAL', 'SERIAL', 'BIGSERIAL', 'UUID', 'JSONB', 'JSON', 'ARRAY',
  'INTERVAL',
];
