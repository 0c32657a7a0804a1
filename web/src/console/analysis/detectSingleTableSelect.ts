// Decides from the SQL text alone whether a result is rows of one table, column for column: a plain
// SELECT of bare or table-qualified names from one table, followed only by filtering, ordering,
// paging and locking. Entry point: `detectSingleTableSelect(sql, kind)`.
// Invariant: anything not proved to be that shape answers null, and the result stays read-only; an
// accepted statement that is something else would let edits reach rows the grid never showed.
import type { DbType } from '../../lib/records';
import { lexicalRules, sameColumnName, type LexicalRules, type WrittenName } from './lexicalRules';
import { tokenizeSql, type SqlToken } from './tokenizeSql';

/** The table a statement reads, as written (quotes removed); the flags say which names were
 *  quoted, since servers fold only unquoted names. `schema` is "" when the statement names none. */
export interface SelectedTable {
  schema: string;
  table: string;
  schemaQuoted: boolean;
  tableQuoted: boolean;
}

// Words that are never a bare name.
const reservedWords = new Set([
  'SELECT',
  'FROM',
  'WHERE',
  'GROUP',
  'HAVING',
  'ORDER',
  'LIMIT',
  'OFFSET',
  'FETCH',
  'FOR',
  'UNION',
  'INTERSECT',
  'EXCEPT',
  'JOIN',
  'INNER',
  'LEFT',
  'RIGHT',
  'FULL',
  'CROSS',
  'NATURAL',
  'OUTER',
  'ON',
  'USING',
  'AS',
  'DISTINCT',
  'ALL',
  'TOP',
  'ONLY',
  'LATERAL',
  'INTO',
  'WINDOW',
  'VALUES',
  'TABLESAMPLE',
  'WITH',
  'AND',
  'OR',
  'NOT',
  'NULL',
  'CASE',
  'WHEN',
  'THEN',
  'ELSE',
  'END',
  'IS',
  'IN',
  'LIKE',
  'BETWEEN',
  'EXISTS',
  'ANY',
  'SOME',
  'OVER',
  'PARTITION',
  'QUALIFY',
  'STRAIGHT_JOIN',
  'SQL_CALC_FOUND_ROWS',
]);

// Bare words that servers read as a value even when the table has a column of that name: such a
// column would show the value on every row, under the column's name.
const valueWords = new Set([
  'TRUE',
  'FALSE',
  'CURRENT_DATE',
  'CURRENT_TIME',
  'CURRENT_TIMESTAMP',
  'LOCALTIME',
  'LOCALTIMESTAMP',
  'CURRENT_USER',
  'CURRENT_ROLE',
  'SESSION_USER',
  'SYSTEM_USER',
  'CURRENT_CATALOG',
  'CURRENT_SCHEMA',
  'UTC_DATE',
  'UTC_TIME',
  'UTC_TIMESTAMP',
]);

const clauseStarters = new Set(['WHERE', 'ORDER', 'LIMIT', 'OFFSET', 'FETCH', 'FOR']);

// Words that, outside parentheses, make the rows something other than rows of the table; PROCEDURE
// (MariaDB's result analyser) replaces them with a report.
const refusedAtTopLevel = new Set(['GROUP', 'HAVING', 'UNION', 'INTERSECT', 'EXCEPT', 'JOIN', 'WINDOW', 'INTO', 'QUALIFY', 'FROM', 'PROCEDURE']);

// FOR at the top level may only lock rows; FOR SYSTEM_TIME reads old versions of them and FOR XML
// or FOR JSON fold them into one value.
const lockingWordsAfterFor = new Set(['UPDATE', 'SHARE', 'NO', 'KEY']);

const isPunctToken = (token: SqlToken | undefined, value: string) => token?.kind === 'punct' && token.value === value;

type Name = WrittenName;

class Reader {
  private position = 0;

  constructor(
    private readonly tokens: SqlToken[],
    private readonly isValueWord: (upper: string) => boolean,
  ) {}

  get done(): boolean {
    return this.position >= this.tokens.length;
  }

  peek(): SqlToken | undefined {
    return this.tokens[this.position];
  }

  skip(): void {
    this.position += 1;
  }

  isWord(upper: string): boolean {
    const token = this.peek();
    return token?.kind === 'word' && token.upper === upper;
  }

  isPunct(value: string): boolean {
    return isPunctToken(this.peek(), value);
  }

  /** Takes the word `upper` when it is next. */
  takeWord(upper: string): boolean {
    if (!this.isWord(upper)) return false;
    this.skip();
    return true;
  }

  takePunct(value: string): boolean {
    if (!this.isPunct(value)) return false;
    this.skip();
    return true;
  }

  /** Takes a name when one is next: any quoted name, or a bare word that is neither reserved nor a value. */
  takeName(): Name | null {
    const token = this.peek();
    if (token?.kind === 'quoted') {
      this.skip();
      return { text: token.value, quoted: true };
    }
    if (token?.kind === 'word' && !reservedWords.has(token.upper) && !this.isValueWord(token.upper)) {
      this.skip();
      return { text: token.value, quoted: false };
    }
    return null;
  }

  remaining(): SqlToken[] {
    return this.tokens.slice(this.position);
  }
}

const sameIgnoringCase = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** Without trailing semicolons; null for two or more of them, or one anywhere else. */
function singleStatement(tokens: SqlToken[]): SqlToken[] | null {
  let end = tokens.length;
  while (end > 0 && isPunctToken(tokens[end - 1], ';')) end -= 1;
  if (tokens.length - end > 1) return null;
  const statement = tokens.slice(0, end);
  return statement.some((token) => isPunctToken(token, ';')) ? null : statement;
}

/**
 * Reads the select list; answers the qualifiers it used, or null when an item is not a bare name.
 * An alias must name the column it follows as the server compares column names: the grid maps
 * result columns to table columns by name, so `"A" AS a` would show one column under another's name.
 */
function readSelectList(reader: Reader, rules: LexicalRules): string[] | null {
  const qualifiers: string[] = [];
  do {
    if (reader.done) return null;
    let column: Name | '*';
    if (reader.takePunct('*')) {
      column = '*';
    } else {
      const first = reader.takeName();
      if (first === null) return null;
      column = first;
      if (reader.takePunct('.')) {
        qualifiers.push(first.text);
        if (reader.takePunct('*')) {
          column = '*';
        } else {
          const name = reader.takeName();
          if (name === null || reader.isPunct('.')) return null;
          column = name;
        }
      }
    }
    const hasAs = reader.takeWord('AS');
    const alias = reader.takeName();
    if (hasAs && alias === null) return null;
    if (alias !== null && (column === '*' || !sameColumnName(alias, column, rules))) return null;
  } while (reader.takePunct(','));
  return qualifiers;
}

/** The clauses after the table: filtering, ordering, paging and locking, with anything inside
 *  parentheses allowed. */
function onlyPlainClausesFollow(tokens: SqlToken[]): boolean {
  if (tokens.length === 0) return true;
  const first = tokens[0];
  if (first.kind !== 'word' || !clauseStarters.has(first.upper)) return false;
  let depth = 0;
  for (const [index, token] of tokens.entries()) {
    if (isPunctToken(token, '(')) depth += 1;
    if (isPunctToken(token, ')') && --depth < 0) return false;
    if (depth > 0 || token.kind !== 'word') continue;
    if (refusedAtTopLevel.has(token.upper)) return false;
    if (token.upper === 'FOR') {
      const next = tokens[index + 1];
      if (next?.kind !== 'word' || !lockingWordsAfterFor.has(next.upper)) return false;
    }
  }
  return depth === 0;
}

/** The table that `sql` reads when it is a plain single-table SELECT as a server of `kind` reads
 *  it, else null. */
export function detectSingleTableSelect(sql: string, kind: DbType | undefined): SelectedTable | null {
  const tokens = tokenizeSql(sql, kind);
  if (tokens === null || tokens.length === 0) return null;
  const statement = singleStatement(tokens);
  if (statement === null) return null;

  const rules = lexicalRules(kind);
  const reader = new Reader(statement, (upper) => valueWords.has(upper) || (rules.userIsValue && upper === 'USER'));
  if (!reader.takeWord('SELECT')) return null;
  const qualifiers = readSelectList(reader, rules);
  if (qualifiers === null || !reader.takeWord('FROM')) return null;

  let table = reader.takeName();
  if (table === null) return null;
  let schema: Name = { text: '', quoted: false };
  if (reader.takePunct('.')) {
    schema = table;
    table = reader.takeName();
    if (table === null || reader.isPunct('.')) return null;
  }

  const hasAs = reader.takeWord('AS');
  const alias = reader.takeName();
  if (hasAs && alias === null) return null;

  const tableName = table.text;
  const aliasName = alias?.text;
  const qualifierMatches = (qualifier: string) => sameIgnoringCase(qualifier, tableName) || (aliasName !== undefined && sameIgnoringCase(qualifier, aliasName));
  if (!qualifiers.every(qualifierMatches)) return null;
  if (!onlyPlainClausesFollow(reader.remaining())) return null;

  return { schema: schema.text, table: table.text, schemaQuoted: schema.quoted, tableQuoted: table.quoted };
}
