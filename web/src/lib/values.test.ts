// Typed cell input and the order of cell values, at the edges where a double would lose digits, where
// a type name's modifiers hide its category, and where NULL and the text "null" must not be confused.
import { describe, expect, it } from 'vitest';
import type { CellValue, ColumnInfo } from './records';
import {
  cellText,
  compareCellValues,
  isNumberLike,
  isNumericType,
  isTextType,
  normalizeTypeName,
  parseCellInput,
  parseTypedValue,
  searchText,
  valueCategory,
  type ParseOutcome,
  type ValueCategory,
} from './values';

describe('type categories', () => {
  it.each<[string | null | undefined, string, ValueCategory]>([
    ['INT(11) UNSIGNED ZEROFILL', 'int', 'integer'],
    ['tinyint(1)', 'tinyint', 'integer'],
    ['BIGINT signed', 'bigint', 'integer'],
    ['bigserial', 'bigserial', 'integer'],
    ['counter', 'counter', 'integer'],
    ['numeric(10,2)', 'numeric', 'exact'],
    ['DEC(5)', 'dec', 'exact'],
    ['double  precision', 'double precision', 'float'],
    ['float8', 'float8', 'float'],
    ['bool', 'bool', 'boolean'],
    ['JSONB', 'jsonb', 'json'],
    ['uniqueidentifier', 'uniqueidentifier', 'uuid'],
    ['date', 'date', 'date'],
    ['time(6) with time zone', 'time with time zone', 'time'],
    ['timestamp(3) with time zone', 'timestamp with time zone', 'timestamp'],
    ['DATETIME2(7)', 'datetime2', 'timestamp'],
    ['datetimeoffset', 'datetimeoffset', 'timestamp'],
    ['cidr', 'cidr', 'inet'],
    ['point', 'point', 'text'],
    ['interval', 'interval', 'text'],
    ['integer[]', 'integer[]', 'text'],
    ['timestamps', 'timestamps', 'text'],
    ['character varying(255)', 'character varying', 'text'],
    ['money', 'money', 'text'],
    [undefined, '', 'text'],
    [null, '', 'text'],
  ])('%s normalises to "%s" of category %s', (declared, normalised, category) => {
    expect(normalizeTypeName(declared)).toBe(normalised);
    expect(valueCategory(declared)).toBe(category);
    expect(isNumericType(declared)).toBe(['integer', 'exact', 'float'].includes(category));
    expect(isTextType(declared)).toBe(category === 'text');
  });
});

const ok = (value: CellValue): ParseOutcome => ({ ok: true, value });
const failed = (error: string): ParseOutcome => ({ ok: false, error });

describe('parseTypedValue', () => {
  it.each<[string, string, ParseOutcome]>([
    ['bigint', '9007199254740991', ok(9007199254740991)],
    ['bigint', '-9007199254740991', ok(-9007199254740991)],
    ['bigint', '9007199254740992', ok('9007199254740992')],
    ['bigint', '-9007199254740992', ok('-9007199254740992')],
    ['bigint', '+00012345678901234567890', ok('12345678901234567890')],
    ['int', '+007', ok(7)],
    ['int', '  12 ', ok(12)],
    ['int', '-0', ok(0)],
    ['int', '1.0', failed('Expected integer, got "1.0"')],
    ['int', ' 1e3 ', failed('Expected integer, got " 1e3 "')],
    ['int', '', failed('Expected integer, got ""')],
    ['numeric(10,2)', '12.50', ok('12.50')],
    ['numeric', '+3', ok(3)],
    ['numeric', '1e2', ok('1e2')],
    ['numeric', '0.1', ok(0.1)],
    ['numeric', '100', ok(100)],
    ['numeric', '-0', ok('-0')],
    ['numeric', '+1.50', ok('1.50')],
    ['numeric', '.5', ok('.5')],
    ['numeric', '12345678901234567890', ok('12345678901234567890')],
    ['numeric', '0.30000000000000004441', ok('0.30000000000000004441')],
    ['decimal', '1,5', failed('Expected number, got "1,5"')],
    ['decimal', '.', failed('Expected number, got "."')],
    ['real', '-Infinity', ok('-Infinity')],
    ['float8', 'NaN', ok('NaN')],
    ['float', '+inf', ok('+inf')],
    ['double', '1e400', ok('1e400')],
    ['double', '+1e400', ok('1e400')],
    ['double', '2.5', ok(2.5)],
    ['double', ' 5. ', ok(5)],
    ['double', '0x10', failed('Expected number, got "0x10"')],
    ['boolean', ' Yes ', ok(true)],
    ['bool', 'F', ok(false)],
    ['bool', '0', ok(false)],
    ['bool', 'maybe', failed('Expected boolean (true/false/t/f/1/0)')],
    ['jsonb', ' {"a": [1, 2]} ', ok(' {"a": [1, 2]} ')],
    ['json', '{', failed('Invalid JSON')],
    ['uuid', ' not checked ', ok(' not checked ')],
    ['varchar(20)', '  padded  ', ok('  padded  ')],
  ])('%s given %j', (type, text, expected) => {
    expect(parseTypedValue(text, type)).toEqual(expected);
  });
});

function column(data_type: string, is_nullable: boolean): ColumnInfo {
  return { name: 'c', data_type, is_nullable, is_primary_key: false, default_value: null, ordinal_position: 1, is_auto_generated: false };
}

const notNull = failed('This column is NOT NULL — value required');

describe('parseCellInput', () => {
  it.each<[string, string | null | undefined, boolean, ParseOutcome]>([
    ['int', null, true, ok(null)],
    ['int', undefined, false, notNull],
    ['int', '', true, ok(null)],
    ['int', '   ', true, ok(null)],
    ['int', ' NuLL ', true, ok(null)],
    ['int', 'null', false, notNull],
    ['int', '', false, notNull],
    ['int', '42', false, ok(42)],
    ['date', 'null', true, ok(null)],
    ['varchar(10)', '', false, ok('')],
    ['varchar(10)', 'null', true, ok('null')],
    ['text', null, false, notNull],
    ['json', 'null', false, ok('null')],
    ['json', '', true, ok(null)],
    ['json', '{', true, failed('Invalid JSON')],
  ])('%s given %j (nullable %s)', (type, value, nullable, expected) => {
    expect(parseCellInput(value, column(type, nullable))).toEqual(expected);
  });
});

describe('number-like values', () => {
  it.each<[CellValue | undefined, boolean]>([
    [12, true],
    [Infinity, false],
    [NaN, false],
    [' -1.5e3 ', true],
    ['.5', true],
    ['1,5', false],
    ['', false],
    ['Infinity', false],
    [true, false],
    [null, false],
    [undefined, false],
  ])('%j: %s', (value, expected) => {
    expect(isNumberLike(value)).toBe(expected);
  });
});

const sign = (n: number) => Math.sign(n) || 0;

describe('compareCellValues', () => {
  it.each<[string, CellValue | undefined, CellValue | undefined, boolean, -1 | 0 | 1]>([
    ['two absent values are equal', null, undefined, false, 0],
    ['absent first', null, -1e300, false, -1],
    ['absent before a text', 'a', null, true, 1],
    ['digit texts by value in a numeric column', '10', '9', true, 1],
    ['digit texts by text elsewhere', '10', '9', false, -1],
    ['a JSON number makes the pair numeric', 10, '9', false, 1],
    ['-0.0 equals 0', '-0.0', '0', true, 0],
    ['-0.0 equals +.000', '-0.0', '+.000', true, 0],
    ['negative before positive', '-0.1', '0.01', true, -1],
    ['more integer digits is larger', '100', '99.999', true, 1],
    ['leading zeros do not count', '007.5', '7.50', true, 0],
    ['fractions padded to equal length', '1.05', '1.5', true, -1],
    ['negatives in reverse magnitude', '-12.5', '-12.25', true, -1],
    ['beyond double precision', '12345678901234567891', '12345678901234567890', true, 1],
    ['beyond double precision in the fraction', '0.30000000000000000001', '0.3', true, 1],
    ['exponents compared as doubles', '1e3', '999', true, 1],
    ['a number whose text has an exponent', 1e-7, '0.5', false, -1],
    ['two JSON numbers', -2, 1.5, false, -1],
    ['false before true', true, false, false, 1],
    ['objects as compact JSON', { b: 1 }, { a: 2 }, false, 1],
    ['a number against a word by text', 5, 'abc', false, -1],
    ['by code unit, not locale', 'Z', 'a', false, -1],
  ])('%s', (_case, a, b, numeric, expected) => {
    expect(sign(compareCellValues(a, b, numeric))).toBe(expected);
    expect(sign(compareCellValues(b, a, numeric))).toBe(-expected || 0);
  });
});

describe('cell text', () => {
  const cyclic: { [key: string]: CellValue } = {};
  cyclic.self = cyclic;

  it.each<[CellValue | undefined, string | null, string]>([
    [null, null, 'null'],
    [undefined, null, 'null'],
    ['', '', ''],
    ['null', 'null', 'null'],
    [12.5, '12.5', '12.5'],
    [false, 'false', 'false'],
    [{ a: [1, 'x'], b: null }, '{"a":[1,"x"],"b":null}', '{"a":[1,"x"],"b":null}'],
    [[1, 2], '[1,2]', '[1,2]'],
    [cyclic, '[object Object]', '[object Object]'],
  ])('%j', (value, shown, searched) => {
    expect(cellText(value)).toBe(shown);
    expect(searchText(value)).toBe(searched);
  });
});
