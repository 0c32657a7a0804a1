import { describe, expect, it } from 'vitest';
import type { DbType } from '../../lib/records';
import { detectSingleTableSelect } from './detectSingleTableSelect';

const mysqlFamily: DbType[] = ['mysql', 'mariadb', 'tidb'];
const postgresFamily: DbType[] = ['postgres', 'cockroachdb'];
const knownKinds: DbType[] = [...postgresFamily, ...mysqlFamily, 'sqlite', 'mssql', 'cassandra'];
const everyKind: (DbType | undefined)[] = [...knownKinds, undefined];
const beyondMysqlFamily: DbType[] = [...postgresFamily, 'sqlite', 'mssql', 'cassandra'];
const kindName = (kind: DbType | undefined) => kind ?? 'unknown kind';

/** [schema, table] of the answer, or null. */
function answer(sql: string, kind: DbType | undefined): [string, string] | null {
  const found = detectSingleTableSelect(sql, kind);
  return found === null ? null : [found.schema, found.table];
}

describe('detectSingleTableSelect: statement shapes', () => {
  // Plain text every kind reads alike, so each case holds for every kind, unknown included.
  it.each<[string, [string, string] | null]>([
    ['SELECT * FROM users', ['', 'users']],
    ['select a, b from app.users u where u.a > 1 order by b limit 10', ['app', 'users']],
    ['SELECT u.* FROM users AS u', ['', 'users']],
    ['SELECT x.a FROM users u', null],
    ['SELECT a AS b FROM t', null],
    ['SELECT count(*) FROM t', null],
    ['SELECT DISTINCT a FROM t', null],
    ['SELECT a FROM t;', ['', 't']],
    ['SELECT a FROM t;;', null],
    ['SELECT a FROM t; SELECT 1', null],
    ['SELECT a FROM t WHERE id IN (SELECT id FROM u JOIN v ON true)', ['', 't']],
    ['SELECT a FROM t WHERE a = 1 UNION SELECT a FROM u', null],
    ['SELECT a FROM t GROUP BY a', null],
    ['SELECT a FROM t, u', null],
    ['SELECT a FROM db.s.t', null],
    ["SELECT a FROM t WHERE b = 'it''s'", ['', 't']],
    ["SELECT a FROM t WHERE b = 'open", null],
    ['SELECT a FROM t /* note', null],
    ['SELECT a FROM t FOR UPDATE', ['', 't']],
    ['SELECT a FROM t WHERE (a = 1))', null],
    // Further shapes of the same rules.
    ['SELECT a a, t.b AS b FROM t', ['', 't']],
    ['SELECT t.a.b FROM t', null],
    ['SELECT t.* AS x FROM t', null],
    ['SELECT a, FROM t', null],
    ['SELECT a FROM t AS', null],
    ['SELECT a FROM t x y', null],
    ['SELECT a FROM t WHERE (a = 1', null],
    ['SELECT a FROM t LEFT JOIN u ON t.id = u.id', null],
    ['SELECT a FROM t WHERE a IN (1, 2) ORDER BY a DESC OFFSET 5 FETCH FIRST 3 ROWS ONLY', ['', 't']],
    ['SELECT a FROM t WHERE EXISTS (SELECT 1 FROM u GROUP BY b HAVING count(*) > 1)', ['', 't']],
    ['SELECT a FROM t ORDER BY a INTO x', null],
    ['WITH c AS (SELECT a FROM t) SELECT a FROM c', null],
    ['(SELECT a FROM t)', null],
    ['UPDATE t SET a = 1', null],
    ['SELECT a FROM f(1)', null],
    ['SELECT a FROM t WHERE b = -1.5e3', ['', 't']],
    ['SELECT 1', null],
    ['SELECT', null],
    ['', null],
    [' ;', null],
  ])('%s', (sql, expected) => {
    for (const kind of everyKind) expect(answer(sql, kind), kindName(kind)).toEqual(expected);
  });

  it.each<[string, string]>([
    ['a value word where a column name is due', 'SELECT id, current_timestamp FROM t'],
    ['TRUE, which some servers name after its type', 'SELECT id, true FROM t'],
    ['FOR SYSTEM_TIME, which reads old versions of the rows', 'SELECT a FROM t FOR SYSTEM_TIME ALL'],
    ['FOR XML, which folds the rows into one value', 'SELECT a FROM t WHERE b = 1 FOR XML PATH'],
    ['PROCEDURE, which replaces the rows', 'SELECT a FROM t WHERE b = 1 PROCEDURE ANALYSE()'],
  ])('refuses %s on every kind', (_label, sql) => {
    for (const kind of everyKind) expect(answer(sql, kind), kindName(kind)).toBeNull();
  });

  it.each(['FOR UPDATE', 'FOR NO KEY UPDATE', 'FOR SHARE', 'FOR KEY SHARE SKIP LOCKED', 'LIMIT 5 FOR UPDATE OF t NOWAIT'])(
    'accepts the locking clause %s',
    (clause) => {
      expect(answer(`SELECT a FROM t WHERE b = 1 ${clause}`, 'postgres')).toEqual(['', 't']);
    },
  );

  // [alias, the kinds that take it for the column it follows]: a kind that compares column names
  // by a collation (SQL Server) or an unknown kind only takes the same text.
  it.each<[string, (DbType | undefined)[]]>([
    ['a AS A', [...postgresFamily, ...mysqlFamily, 'sqlite', 'cassandra']],
    ['a AS "a"', [...postgresFamily, 'sqlite', 'cassandra']],
    ['A AS "a"', [...postgresFamily, 'sqlite', 'cassandra']],
    ['"A" AS a', ['sqlite']],
    ['"A" AS "a"', ['sqlite']],
    ['a AS "A"', ['sqlite']],
    ['[A] AS a', ['sqlite']],
    ['[a] AS a', ['sqlite', 'mssql']],
    ['`A` AS a', [...mysqlFamily, 'sqlite']],
    ['É AS é', []],
  ])('takes %s as the column only where the server compares those names equal', (item, accepting) => {
    const sql = `SELECT id, ${item} FROM t`;
    const taking = everyKind.filter((kind) => answer(sql, kind) !== null);
    expect(taking, sql).toEqual(everyKind.filter((kind) => accepting.includes(kind)));
  });

  it('takes bare USER as the session user where the kind does', () => {
    const sql = 'SELECT id, user FROM accounts';
    const accepting = everyKind.filter((kind) => answer(sql, kind) !== null);
    expect(accepting).toEqual([...mysqlFamily, 'sqlite', 'cassandra']);
  });

  it('says which names were quoted, for the caller to fold the others', () => {
    expect(detectSingleTableSelect('SELECT a FROM "App".Users', 'postgres')).toEqual({
      schema: 'App',
      table: 'Users',
      schemaQuoted: true,
      tableQuoted: false,
    });
    expect(detectSingleTableSelect('SELECT a FROM users', 'postgres')).toEqual({
      schema: '',
      table: 'users',
      schemaQuoted: false,
      tableQuoted: false,
    });
  });
});

describe('detectSingleTableSelect: each kind reads comments, literals and quoted names its own way', () => {
  // [rule, statement, the kinds that find the table (every other one answers null), table]
  it.each<[string, string, (DbType | undefined)[], string]>([
    // `#` comments only in the MySQL family.
    ['# hides the rest of the line', 'SELECT a FROM t WHERE f # 1 = 0 UNION SELECT a FROM u', mysqlFamily, 't'],
    ['# hides parentheses that would shelter a UNION', 'SELECT a FROM t WHERE b = 1 # (\nUNION SELECT a FROM u WHERE c = 2 # )', beyondMysqlFamily, 't'],
    // `--` in the MySQL family only before a blank or the end.
    ['-- without a blank', 'SELECT a FROM t WHERE b = 5--1 UNION SELECT a FROM u', beyondMysqlFamily, 't'],
    ['-- before a tab', 'SELECT a FROM t WHERE b = 5--\tUNION SELECT a FROM u', everyKind, 't'],
    ['-- at the end', 'SELECT a FROM t --', everyKind, 't'],
    // MySQL takes any control character as a blank after --, TiDB only white space.
    ['-- before another control character', 'SELECT a FROM t WHERE b = 5--\u0001x', beyondMysqlFamily, 't'],
    // Code inside comments in the MySQL family.
    ['/*! holds code', 'SELECT a FROM t /*!50000 UNION SELECT a FROM u */', beyondMysqlFamily, 't'],
    ['/*M! holds code', 'SELECT a FROM t /*M!100100 UNION SELECT a FROM u */', beyondMysqlFamily, 't'],
    ['/*T! holds code', 'SELECT a FROM t /*T![x] UNION SELECT a FROM u */', beyondMysqlFamily, 't'],
    ['/*+ is a hint, not code', 'SELECT /*+ MAX_EXECUTION_TIME(1000) */ a FROM t', everyKind, 't'],
    // Double quotes: literals in the MySQL family, names elsewhere; SQL Server reads them either
    // way by a session setting.
    ['a double-quoted column', 'SELECT "a" FROM t', [...postgresFamily, 'sqlite', 'cassandra'], 't'],
    ['a double-quoted table', 'SELECT a FROM "t"', [...postgresFamily, 'sqlite', 'cassandra'], 't'],
    ['a double-quoted literal', 'SELECT a FROM t WHERE b = "x""y" ORDER BY a', knownKinds, 't'],
    ['a backslash in a double-quoted literal', 'SELECT a FROM t WHERE b = "x\\"', beyondMysqlFamily, 't'],
    // Nested block comments in the PostgreSQL family and SQL Server.
    ['a comment nested in a comment', 'SELECT a FROM t /* outer /* inner */ UNION SELECT a FROM u */', [...postgresFamily, 'mssql'], 't'],
    [
      'a comment closed by the first */ where comments do not nest',
      'SELECT a FROM t /* /* */ UNION SELECT a FROM u -- */\n',
      [...postgresFamily, 'mssql'],
      't',
    ],
    ['/* inside a comment where comments do not nest', 'SELECT a FROM t /* a /* b */', [...mysqlFamily, 'sqlite'], 't'],
    // Dollar quotes and E'' strings in the PostgreSQL family.
    ['a dollar-quoted literal', 'SELECT a FROM t WHERE b = $$ UNION SELECT a FROM u $$', postgresFamily, 't'],
    ['a tagged dollar quote', "SELECT a FROM t WHERE b = $x$ it's $ $$ $x$", postgresFamily, 't'],
    ['a quote inside a dollar quote', "SELECT a FROM t WHERE b = $x$ ' $x$ UNION SELECT a FROM u WHERE c = '", ['mysql', 'mariadb', 'tidb', 'mssql'], 't'],
    ['an unclosed dollar quote', 'SELECT a FROM t WHERE b = $x$ text $y$', ['mysql', 'mariadb', 'tidb', 'mssql'], 't'],
    ['a positional parameter', 'SELECT a FROM t WHERE id = $1', [...postgresFamily, ...mysqlFamily, 'mssql'], 't'],
    ["an escaped quote in E''", "SELECT a FROM t WHERE b = E'it\\'s'", postgresFamily, 't'],
    // Where a backslash is a plain character the whole rest is one literal.
    ["an E'' literal that ends before a UNION", "SELECT a FROM t WHERE b = e'\\'' UNION SELECT a FROM u WHERE c = '", ['sqlite', 'mssql', 'cassandra'], 't'],
    // A backslash in an ordinary literal: an escape or not by a server setting.
    ['a backslash in a literal', "SELECT a FROM t WHERE b = 'C:\\dir'", ['sqlite', 'mssql', 'cassandra'], 't'],
    ['a word ending in e before a literal', "SELECT a FROM t WHERE b = type'x\\' UNION SELECT a FROM u WHERE c = '", [], 't'],
    ['a backslash before a quote', "SELECT a FROM t WHERE b = 'x\\' UNION SELECT a FROM u WHERE c = '", [], 't'],
    // Square brackets name things in SQL Server and SQLite; back quotes in the MySQL family and SQLite.
    ['bracketed names', 'SELECT [Order] FROM [My Table]', ['sqlite', 'mssql'], 'My Table'],
    ['a doubled ] in brackets', 'SELECT a FROM [t]]x]', ['mssql'], 't]x'],
    ['an array subscript', 'SELECT a FROM t WHERE b[1] = 2', knownKinds, 't'],
    [
      'back quotes that would shelter a UNION between ordinary characters',
      'SELECT a FROM t WHERE b = `(` UNION SELECT a FROM u WHERE c = `)`',
      [...postgresFamily, 'mssql', 'cassandra'],
      't',
    ],
    ['back-quoted names', 'SELECT `a` FROM `my table`', [...mysqlFamily, 'sqlite'], 'my table'],
    ['a doubled back quote', 'SELECT a FROM `t``x`', [...mysqlFamily, 'sqlite'], 't`x'],
    // Line comments end at a line feed, and in PostgreSQL and CQL at a carriage return too.
    ['a lone carriage return in a line comment', 'SELECT a FROM t -- note\rUNION SELECT a FROM u', [...mysqlFamily, 'sqlite'], 't'],
    ['a CR LF line end', 'SELECT a FROM t -- note\r\nWHERE b = 1', everyKind, 't'],
    // CQL line comments.
    ['// in CQL', 'SELECT a FROM t WHERE k = 1 // note (', ['cassandra'], 't'],
    [
      '// hiding parentheses in CQL',
      'SELECT a FROM t WHERE b = 1 // (\nORDER BY a GROUP BY a // )',
      [...postgresFamily, ...mysqlFamily, 'sqlite', 'mssql'],
      't',
    ],
    // CQL names never hold `$`, which opens its $$ literals.
    ['a $ inside a bare name', 'SELECT a$b FROM t', [...postgresFamily, ...mysqlFamily, 'sqlite', 'mssql'], 't'],
    // Parameters whose extended SQLite forms swallow parentheses.
    ['a named parameter', 'SELECT a FROM t WHERE b = :x', [...postgresFamily, ...mysqlFamily, 'mssql', 'cassandra'], 't'],
    ['a $ parameter', 'SELECT a FROM t WHERE b = $x(1)', [...postgresFamily, ...mysqlFamily, 'mssql'], 't'],
    // Characters that are white space or part of a name depending on the server.
    ['a no-break space', 'SELECT a FROM t\u00a0x', [], 't'],
    ['an ideographic space before a name', 'SELECT a FROM s.\u3000t', [], 't'],
    ['a dash inside a bare name', 'SELECT a FROM t\u2014x', [], 't'],
    ['a NUL character', "SELECT a FROM t WHERE b = 'x\u0000'", [], 't'],
    ['non-Latin letters', 'SELECT имя FROM таблица', everyKind, 'таблица'],
  ])('%s', (_rule, sql, accepting, table) => {
    for (const kind of everyKind) {
      const expected = accepting.includes(kind) ? ['', table] : null;
      expect(answer(sql, kind), kindName(kind)).toEqual(expected);
    }
  });
});
