// Generated test rows: each declared type gets a value of its shape, keys and unknown nullable types none.
import { describe, expect, it } from 'vitest';
import type { CellValue, ColumnInfo } from '../../lib/records';
import { testRowValues, type RandomSource } from './testData';

function column(name: string, data_type: string, extra: Partial<ColumnInfo> = {}): ColumnInfo {
  return { name, data_type, is_nullable: true, is_primary_key: false, default_value: null, ordinal_position: 0, is_auto_generated: false, ...extra };
}

const wholeNumberUpTo = (max: number) => (value: CellValue) => Number.isInteger(value) && (value as number) >= 0 && (value as number) <= max;
const matches = (pattern: RegExp) => (value: CellValue) => typeof value === 'string' && pattern.test(value);
const isNull = (value: CellValue) => value === null;
const now = new Date('2026-06-30T12:00:00.000Z');
const yearBefore = now.getTime() - 365 * 24 * 60 * 60 * 1000;

const cases: [string, ColumnInfo, (value: CellValue) => boolean][] = [
  ['a key column', column('id', 'integer', { is_primary_key: true }), isNull],
  ['an auto-generated column', column('n', 'bigint', { is_auto_generated: true }), isNull],
  ['SMALLINT', column('s', 'SMALLINT'), wholeNumberUpTo(29999)],
  ['smallserial', column('s', 'smallserial'), wholeNumberUpTo(29999)],
  ['int(11) unsigned', column('i', 'int(11) unsigned'), wholeNumberUpTo(9999)],
  ['bigserial', column('i', 'bigserial'), wholeNumberUpTo(9999)],
  [
    'numeric(10,2)',
    column('f', 'numeric(10,2)'),
    (value) => typeof value === 'number' && value >= 0 && value <= 100 && Number.isInteger(Math.round(value * 100)),
  ],
  ['real', column('f', 'real'), (value) => typeof value === 'number' && value >= 0 && value <= 100],
  ['bool', column('b', 'bool'), (value) => typeof value === 'boolean'],
  [
    'timestamp with time zone',
    column('t', 'timestamp with time zone'),
    (value) =>
      matches(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)(value) && Date.parse(value as string) >= yearBefore && Date.parse(value as string) <= now.getTime(),
  ],
  ['date', column('d', 'date'), matches(/^\d{4}-\d\d-\d\d$/)],
  ['time', column('t', 'time'), matches(/^([01]\d|2[0-3]):[0-5]\d:[0-5]\d$/)],
  ['uuid', column('u', 'uuid'), matches(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)],
  ['jsonb', column('j', 'jsonb'), (value) => matches(/^\{"key":"value_\d{1,2}"\}$/)(value)],
  ['text', column('c', 'text'), matches(/^[a-z]+_\d{1,3}$/)],
  [
    'varchar(3): a short word, no room for a number',
    column('c', 'varchar(3)'),
    (value) => typeof value === 'string' && value.length <= 3 && /^[a-z]+(_\d?)?$/.test(value),
  ],
  [
    'character varying(12): word, underscore, at most 4 digits',
    column('c', 'character varying(12)'),
    (value) => matches(/^[a-z]+_\d{1,4}$/)(value) && (value as string).length <= 12,
  ],
  ['char(1): one random letter', column('c', 'char(1)'), matches(/^[a-z]$/)],
  ['an unknown nullable type', column('g', 'geometry'), isNull],
  // Types whose names hold "int" but take no whole number.
  ['interval', column('g', 'interval'), isNull],
  ['point, NOT NULL', column('g', 'point', { is_nullable: false }), matches(/^test_\d{1,3}$/)],
  ['integer[]', column('g', 'integer[]'), isNull],
  ['an unknown NOT NULL type', column('g', 'geometry', { is_nullable: false }), matches(/^test_\d{1,3}$/)],
];

// The lowest, the highest and a spread of draws: bounds are where an off-by-one would show.
function sequence(values: number[]): RandomSource {
  let index = 0;
  return () => values[index++ % values.length];
}
const sources: [string, () => RandomSource][] = [
  ['lowest draws', () => sequence([0])],
  ['highest draws', () => sequence([0.999999999])],
  ['mixed draws', () => sequence([0.13, 0.87, 0.5, 0.02, 0.66, 0.31, 0.94])],
];

describe('test data', () => {
  it.each(sources)('gives every type a value of its shape with %s, touched exactly when not null', (_label, source) => {
    const { values, touched } = testRowValues(
      cases.map(([, info]) => info),
      source(),
      now,
    );
    cases.forEach(([label, , fits], position) => {
      expect(fits(values[position]), `${label}: ${JSON.stringify(values[position])}`).toBe(true);
      expect(touched[position], label).toBe(values[position] !== null);
    });
  });

  it('draws both booleans and several words', () => {
    const random = sequence([0.1, 0.6, 0.35, 0.8, 0.55, 0.05, 0.92]);
    const drawn = Array.from({ length: 12 }, () => testRowValues([column('b', 'boolean'), column('w', 'text')], random, now).values);
    expect(new Set(drawn.map(([flag]) => flag))).toEqual(new Set([true, false]));
    expect(new Set(drawn.map(([, word]) => (word as string).split('_')[0])).size).toBeGreaterThan(2);
  });
});
