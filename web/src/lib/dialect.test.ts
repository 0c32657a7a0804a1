// Each dialect helper over all eight kinds and an unknown one, with names and texts that break naive
// quoting: the kind's own quote character inside, backslashes, non-Latin text.
import { describe, expect, it } from 'vitest';
import type { DbType } from './records';
import {
  booleanLiteral,
  caseInsensitiveLike,
  formatterLanguage,
  isMysqlFamily,
  isPostgresFamily,
  pagingClause,
  qualifiedTableName,
  quoteIdentifier,
  stringLiteral,
  type DialectKind,
} from './dialect';

interface KindCase {
  kind: DialectKind;
  quoted: string;
  qualified: string;
  literal: string;
  booleans: string;
  like: string;
  paging: string;
  language: string;
  family: 'postgres' | 'mysql' | null;
}

// Name a`b]c"d, schema s, text It's C:\dir ü, limit 50 offset 100.
const kinds: KindCase[] = [
  {
    kind: 'postgres',
    quoted: '"a`b]c""d"',
    qualified: '"s"."a`b]c""d"',
    literal: "'It''s C:\\dir ü'",
    booleans: 'TRUE/FALSE',
    like: '"x" ILIKE \'%a%\'',
    paging: 'LIMIT 50 OFFSET 100',
    language: 'postgresql',
    family: 'postgres',
  },
  {
    kind: 'cockroachdb',
    quoted: '"a`b]c""d"',
    qualified: '"s"."a`b]c""d"',
    literal: "'It''s C:\\dir ü'",
    booleans: 'TRUE/FALSE',
    like: '"x" ILIKE \'%a%\'',
    paging: 'LIMIT 50 OFFSET 100',
    language: 'postgresql',
    family: 'postgres',
  },
  {
    kind: 'mysql',
    quoted: '`a``b]c"d`',
    qualified: '`s`.`a``b]c"d`',
    literal: "'It''s C:\\\\dir ü'",
    booleans: '1/0',
    like: "LOWER(`x`) LIKE LOWER('%a%')",
    paging: 'LIMIT 50 OFFSET 100',
    language: 'mysql',
    family: 'mysql',
  },
  {
    kind: 'mariadb',
    quoted: '`a``b]c"d`',
    qualified: '`s`.`a``b]c"d`',
    literal: "'It''s C:\\\\dir ü'",
    booleans: '1/0',
    like: "LOWER(`x`) LIKE LOWER('%a%')",
    paging: 'LIMIT 50 OFFSET 100',
    language: 'mariadb',
    family: 'mysql',
  },
  {
    kind: 'tidb',
    quoted: '`a``b]c"d`',
    qualified: '`s`.`a``b]c"d`',
    literal: "'It''s C:\\\\dir ü'",
    booleans: '1/0',
    like: "LOWER(`x`) LIKE LOWER('%a%')",
    paging: 'LIMIT 50 OFFSET 100',
    language: 'tidb',
    family: 'mysql',
  },
  {
    kind: 'sqlite',
    quoted: '"a`b]c""d"',
    qualified: '"a`b]c""d"',
    literal: "'It''s C:\\dir ü'",
    booleans: 'TRUE/FALSE',
    like: 'LOWER("x") LIKE LOWER(\'%a%\')',
    paging: 'LIMIT 50 OFFSET 100',
    language: 'sqlite',
    family: null,
  },
  {
    kind: 'mssql',
    quoted: '[a`b]]c"d]',
    qualified: '[s].[a`b]]c"d]',
    literal: "N'It''s C:\\dir ü'",
    booleans: '1/0',
    like: "LOWER([x]) LIKE LOWER(N'%a%')",
    paging: 'OFFSET 100 ROWS FETCH NEXT 50 ROWS ONLY',
    language: 'transactsql',
    family: null,
  },
  {
    kind: 'cassandra',
    quoted: '"a`b]c""d"',
    qualified: '"s"."a`b]c""d"',
    literal: "'It''s C:\\dir ü'",
    booleans: 'true/false',
    like: 'LOWER("x") LIKE LOWER(\'%a%\')',
    paging: 'LIMIT 50 OFFSET 100',
    language: 'sql',
    family: null,
  },
  {
    kind: undefined,
    quoted: '"a`b]c""d"',
    qualified: '"s"."a`b]c""d"',
    literal: "'It''s C:\\dir ü'",
    booleans: 'TRUE/FALSE',
    like: 'LOWER("x") LIKE LOWER(\'%a%\')',
    paging: 'LIMIT 50 OFFSET 100',
    language: 'sql',
    family: null,
  },
];

describe.each(kinds)('dialect of $kind', (expected) => {
  const { kind } = expected;

  it('quotes identifiers and qualifies table names', () => {
    expect(quoteIdentifier(kind, 'a`b]c"d')).toBe(expected.quoted);
    expect(qualifiedTableName(kind, 's', 'a`b]c"d')).toBe(expected.qualified);
    expect(qualifiedTableName(kind, '', 'a`b]c"d')).toBe(expected.quoted);
    expect(qualifiedTableName(kind, null, 'a`b]c"d')).toBe(expected.quoted);
  });

  it('writes string, boolean and LIKE forms', () => {
    expect(stringLiteral(kind, "It's C:\\dir ü")).toBe(expected.literal);
    expect(`${booleanLiteral(kind, true)}/${booleanLiteral(kind, false)}`).toBe(expected.booleans);
    expect(caseInsensitiveLike(kind, quoteIdentifier(kind, 'x'), stringLiteral(kind, '%a%'))).toBe(expected.like);
  });

  it('limits rows and names its formatter language', () => {
    expect(pagingClause(kind, 50, 100)).toBe(expected.paging);
    expect(formatterLanguage(kind)).toBe(expected.language);
    expect([isPostgresFamily(kind), isMysqlFamily(kind)]).toEqual([expected.family === 'postgres', expected.family === 'mysql']);
  });
});

describe('dialect edge cases', () => {
  it.each<[string, DbType | undefined, unknown, unknown, string]>([
    ['negative and fractional arguments are floored and raised to 0', 'postgres', 10.9, -3.5, 'LIMIT 10 OFFSET 0'],
    ['non-numeric arguments become 0', 'mssql', 'fifty', undefined, 'OFFSET 0 ROWS FETCH NEXT 0 ROWS ONLY'],
    ['numeric texts are read as numbers', 'sqlite', '25', '75.2', 'LIMIT 25 OFFSET 75'],
    ['infinite arguments become 0', 'mysql', Infinity, NaN, 'LIMIT 0 OFFSET 0'],
  ])('paging: %s', (_case, kind, limit, offset, expected) => {
    expect(pagingClause(kind, limit, offset)).toBe(expected);
  });

  it.each<[string, DbType | undefined, string, string]>([
    ['SQL Server doubles a closing bracket only', 'mssql', 'a]b[c', '[a]]b[c]'],
    ['the MySQL family keeps double quotes and brackets', 'tidb', 'x"]', '`x"]`'],
    ['a valid bare name is quoted too', 'postgres', 'users', '"users"'],
    ['an empty name is still quoted', undefined, '', '""'],
  ])('quoting: %s', (_case, kind, name, expected) => {
    expect(quoteIdentifier(kind, name)).toBe(expected);
  });

  it('a SQLite table in schema main is the table alone', () => {
    expect(qualifiedTableName('sqlite', 'main', 't')).toBe('"t"');
  });
});
