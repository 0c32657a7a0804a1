// The JSON viewer's type classes and input checks, as tables of declared types and typed texts.
import { describe, expect, it } from 'vitest';
import { parseViewerInput } from './parseViewerInput';
import { viewerTypeClass } from './viewerTypeClass';
import { column } from './columnFixture';

describe('viewerTypeClass', () => {
  it.each([
    ['INTEGER', 'integer'],
    ['serial4', 'integer'],
    ['tinyint(1)', 'integer'],
    ['int', 'text'],
    ['int(11) unsigned', 'text'],
    ['interval', 'text'],
    ['point', 'text'],
    ['double precision', 'number'],
    ['numeric(10,2)', 'number'],
    ['money', 'number'],
    ['boolean', 'boolean'],
    ['jsonb', 'json'],
    ['uuid', 'uuid'],
    ['date', 'date'],
    ['datetime', 'text'],
    ['timestamp(3) with time zone', 'timestamp'],
    ['timestamptz', 'timestamp'],
    ['time without time zone', 'time'],
    ['cidr', 'inet'],
    ['character varying(20)', 'varchar'],
    ['VARCHAR(3)', 'varchar'],
    ['character(4)', 'char'],
    ['char', 'char'],
    ['charset', 'text'],
    ['', 'text'],
  ])('%s is %s', (type, expected) => {
    expect(viewerTypeClass(type)).toBe(expected);
  });
});

describe('parseViewerInput', () => {
  const emoji = '😀😁😂🤣';
  it.each([
    // Lengths count characters, not UTF-16 units.
    ['varchar(3) given four emoji', 'varchar(3)', emoji, { ok: false, error: 'Max length is 3, got 4' }],
    ['varchar(4) given four emoji', 'varchar(4)', emoji, { ok: true, value: emoji }],
    ['char(2) keeps the blanks it counts', 'char(2)', ' a ', { ok: false, error: 'Max length is 2, got 3' }],
    ['text without a length', 'text', ` ${emoji} `, { ok: true, value: ` ${emoji} ` }],
    ['varchar given the word null', 'varchar(10)', 'null', { ok: true, value: 'null' }],
    ['varchar given nothing', 'varchar(10)', '', { ok: true, value: '' }],
    // Integer ranges of the 16- and 32-bit types; unsigned and 64-bit types are left to the database.
    ['int given 3000000000', 'int', '3000000000', { ok: false, error: 'integer range: -2147483648 to 2147483647' }],
    ['integer given -2147483649', 'integer', '-2147483649', { ok: false, error: 'integer range: -2147483648 to 2147483647' }],
    ['int4 given its maximum', 'int4', '2147483647', { ok: true, value: 2147483647 }],
    ['int unsigned given 3000000000', 'int unsigned', '3000000000', { ok: true, value: 3000000000 }],
    ['INT(10) UNSIGNED given 3000000000', 'INT(10) UNSIGNED', '3000000000', { ok: true, value: 3000000000 }],
    ['bigint given 3000000000', 'bigint', '3000000000', { ok: true, value: 3000000000 }],
    ['int8 given a 20-digit number', 'int8', '12345678901234567890', { ok: true, value: '12345678901234567890' }],
    ['serial given 2^40', 'serial', '1099511627776', { ok: false, error: 'integer range: -2147483648 to 2147483647' }],
    ['smallint given 40000', 'smallint', '40000', { ok: false, error: 'smallint range: -32768 to 32767' }],
    ['int2 given -32768', 'int2', ' -32768 ', { ok: true, value: -32768 }],
    ['int given 1.5', 'int', '1.5', { ok: false, error: 'Expected integer, got "1.5"' }],
    ['numeric keeps 12.50 exact', 'numeric(10,2)', '12.50', { ok: true, value: '12.50' }],
    ['boolean given yes', 'boolean', 'yes', { ok: true, value: true }],
    // UUIDs in any case, trimmed; other forms refused.
    ['uuid in upper case with blanks', 'uuid', '  A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11 ', { ok: true, value: 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11' }],
    ['uuid without hyphens', 'uuid', 'a0eebc999c0b4ef8bb6d6bb9bd380a11', { ok: false, error: 'Invalid UUID (expected xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)' }],
    // JSON keeps the text as typed; the word null is JSON, not NULL.
    ['json given an opening brace', 'jsonb', '{', { ok: false, error: 'Invalid JSON syntax' }],
    ['json given an object with blanks', 'json', ' {"a": 1} ', { ok: true, value: ' {"a": 1} ' }],
    ['json given null', 'json', 'null', { ok: true, value: 'null' }],
    ['date trimmed', 'date', ' 2024-02-29 ', { ok: true, value: '2024-02-29' }],
    ['timestamp trimmed', 'timestamptz', ' 2024-02-29 10:00:00+00 ', { ok: true, value: '2024-02-29 10:00:00+00' }],
  ])('%s', (_case, type, text, expected) => {
    expect(parseViewerInput(text, column('c', type))).toEqual(expected);
  });

  it.each([
    ['int', ''],
    ['int', '  '],
    ['bigint', 'NULL'],
    ['uuid', 'Null'],
    ['jsonb', ' '],
    ['date', ''],
  ])('%s given %j is NULL when nullable and refused when NOT NULL', (type, text) => {
    expect(parseViewerInput(text, column('c', type))).toEqual({ ok: true, value: null });
    expect(parseViewerInput(text, column('c', type, { is_nullable: false }))).toEqual({
      ok: false,
      error: 'This field is NOT NULL — value required',
    });
  });
});
