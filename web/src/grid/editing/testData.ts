// A new row of random values that fit each column's declared type, for trying a table out.
// Invariant: a column is marked as set exactly when it was given a value, so the insert leaves
// keys, generated columns and unknown nullable types to the database.
import type { CellValue, ColumnInfo } from '../../lib/records';
import { valueCategory } from '../../lib/values';
import type { PendingInsertRow } from './changeSet';

/** A source of numbers in [0, 1), like Math.random; tests hand in a fixed sequence. */
export type RandomSource = () => number;

const words = ['ab', 'cd', 'hi', 'go', 'up', 'ok', 'ax', 'do', 'be', 'my', 'alpha', 'beta', 'gamma', 'delta', 'test', 'data', 'item', 'node', 'key', 'val'];
const dayMs = 24 * 60 * 60 * 1000;

/** A whole number from 0 to `max` inclusive. */
function wholeNumber(random: RandomSource, max: number): number {
  return Math.min(max, Math.floor(random() * (max + 1)));
}

function pick<T>(random: RandomSource, list: readonly T[]): T {
  return list[wholeNumber(random, list.length - 1)];
}

function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

function uuidV4(random: RandomSource): string {
  const hex = Array.from({ length: 32 }, () => wholeNumber(random, 15));
  hex[12] = 4;
  hex[16] = 8 + (hex[16] % 4);
  const text = hex.map((digit) => digit.toString(16)).join('');
  return `${text.slice(0, 8)}-${text.slice(8, 12)}-${text.slice(12, 16)}-${text.slice(16, 20)}-${text.slice(20)}`;
}

function characterValue(type: string, random: RandomSource): string {
  const declared = /\((\d+)/.exec(type);
  if (!declared) return `${pick(random, words)}_${wholeNumber(random, 999)}`;
  const length = Number(declared[1]);
  const fitting = words.filter((word) => word.length <= length);
  if (fitting.length === 0) {
    return Array.from({ length }, () => String.fromCharCode(97 + wholeNumber(random, 25))).join('');
  }
  const word = pick(random, fitting);
  const left = length - word.length;
  if (left < 2) return word;
  const digits = Math.min(left - 1, 4);
  return `${word}_${wholeNumber(random, 10 ** digits - 1)}`.slice(0, length);
}

function randomValue(column: ColumnInfo, random: RandomSource, now: Date): CellValue {
  const type = column.data_type.toLowerCase().trim();
  const moment = () => new Date(now.getTime() - random() * 365 * dayMs).toISOString();
  if (column.is_auto_generated || column.is_primary_key) return null;
  // By the type's category, not its spelling: "interval", "point" and "integer[]" hold "int" too.
  if (valueCategory(column.data_type) === 'integer') {
    return wholeNumber(random, type.includes('smallint') || type === 'smallserial' ? 29999 : 9999);
  }
  if (['float', 'double', 'numeric', 'decimal'].some((name) => type.includes(name)) || type === 'real') {
    return wholeNumber(random, 10000) / 100;
  }
  if (type === 'boolean' || type === 'bool') return random() < 0.5;
  if (type.includes('timestamp')) return moment();
  if (type === 'date') return moment().slice(0, 10);
  if (type === 'time') return [wholeNumber(random, 23), wholeNumber(random, 59), wholeNumber(random, 59)].map(twoDigits).join(':');
  if (type === 'uuid') return uuidV4(random);
  if (type === 'json' || type === 'jsonb') return JSON.stringify({ key: `value_${wholeNumber(random, 99)}` });
  if (type.includes('char') || type === 'text') return characterValue(type, random);
  return column.is_nullable ? null : `test_${wholeNumber(random, 999)}`;
}

export function testRowValues(
  columns: readonly ColumnInfo[],
  random: RandomSource = Math.random,
  now: Date = new Date(),
): Pick<PendingInsertRow, 'values' | 'touched'> {
  const values = columns.map((column) => randomValue(column, random, now));
  return { values, touched: values.map((value) => value !== null) };
}
