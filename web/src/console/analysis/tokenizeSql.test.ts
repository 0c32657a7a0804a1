import { describe, expect, it } from 'vitest';
import type { DbType } from '../../lib/records';
import { tokenizeSql, type SqlToken } from './tokenizeSql';

const word = (value: string): SqlToken => ({ kind: 'word', value, upper: value.toUpperCase() });
const quoted = (value: string): SqlToken => ({ kind: 'quoted', value });
const punct = (value: string): SqlToken => ({ kind: 'punct', value });
const string: SqlToken = { kind: 'string' };
const number: SqlToken = { kind: 'number' };

describe('tokenizeSql', () => {
  it.each<[DbType | undefined, string, SqlToken[]]>([
    [
      'postgres',
      `select "Order""s".x$1 from t where b = 'it''s' -- c\n and c >= .5e3 /* d /* e */ f */`,
      [
        word('select'),
        quoted('Order"s'),
        punct('.'),
        word('x$1'),
        word('from'),
        word('t'),
        word('where'),
        word('b'),
        punct('='),
        string,
        word('and'),
        word('c'),
        punct('>'),
        punct('='),
        number,
      ],
    ],
    ['postgres', "e'\\'' E $$a$$ $1", [string, word('E'), string, punct('$'), number]],
    ['mysql', 'a `b``c` "d""e" # f', [word('a'), quoted('b`c'), string]],
    ['mysql', '1--2 -- x', [number, punct('-'), punct('-'), number]],
    ['mssql', "[a]]b] N'c' #d @e", [quoted('a]b'), word('N'), string, punct('#'), word('d'), punct('@'), word('e')]],
    ['mssql', '"a\\""b"', [string]],
    ['sqlite', '[a b] `c` "d"', [quoted('a b'), quoted('c'), quoted('d')]],
    ['cassandra', 'a // b\n"C"', [word('a'), quoted('C')]],
    [undefined, "Ünï 'x' -- y", [word('Ünï'), string]],
    ['postgres', '', []],
  ])('%s reads %j', (kind, text, tokens) => {
    expect(tokenizeSql(text, kind)).toEqual(tokens);
  });

  it.each<[DbType | undefined, string]>([
    ['postgres', "'open"],
    ['postgres', '"open'],
    ['postgres', '/* a /* b */'],
    ['postgres', '$x$ open'],
    ['postgres', "E'\\'"],
    ['mysql', '`open'],
    ['mysql', '"open'],
    ['mssql', '[open'],
    ['sqlite', '/* open'],
    ['sqlite', '[a]]b]'],
  ])('%s answers null for the unclosed or unreadable %j', (kind, text) => {
    expect(tokenizeSql(text, kind)).toBeNull();
  });
});
