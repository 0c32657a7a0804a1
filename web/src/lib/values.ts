// Cell values on the page: the editing category of a declared column type, the conversion of typed text
// into the value sent to the backend, and the order and text form of cell values.
// Invariant: integers beyond 2^53 - 1 and exact decimals that a double cannot write back unchanged stay
// texts from typing to saving; nothing here rounds a value the user typed.
import type { CellValue, ColumnInfo } from './records';

export type ValueCategory = 'integer' | 'exact' | 'float' | 'boolean' | 'json' | 'uuid' | 'date' | 'time' | 'timestamp' | 'inet' | 'text';

export type ParseOutcome = { ok: true; value: CellValue } | { ok: false; error: string };

export const notNullError = 'This column is NOT NULL — value required';

const namedCategories: [ValueCategory, ReadonlySet<string>][] = [
  [
    'integer',
    new Set([
      'int',
      'int1',
      'int2',
      'int3',
      'int4',
      'int8',
      'integer',
      'smallint',
      'bigint',
      'tinyint',
      'mediumint',
      'serial',
      'serial2',
      'serial4',
      'serial8',
      'smallserial',
      'bigserial',
      'varint',
      'counter',
    ]),
  ],
  ['exact', new Set(['numeric', 'decimal', 'dec', 'fixed'])],
  ['float', new Set(['real', 'float', 'float4', 'float8', 'double', 'double precision'])],
  ['boolean', new Set(['bool', 'boolean'])],
  ['json', new Set(['json', 'jsonb'])],
  ['uuid', new Set(['uuid', 'uniqueidentifier'])],
  ['date', new Set(['date'])],
  ['time', new Set(['time', 'time with time zone', 'time without time zone', 'timetz'])],
];

const timestampName = /^(timestamp|timestamptz|datetime|datetime2|smalldatetime|datetimeoffset)\b/;
const inetNames: ReadonlySet<string> = new Set(['inet', 'cidr']);

/** A decimal literal: optional sign, digits with an optional fraction (or a fraction alone), optional exponent. */
const decimalLiteral = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;
const integerLiteral = /^[+-]?\d+$/;
const floatWord = /^[+-]?(inf|infinity|nan)$/i;
const largestSafeInteger = BigInt(Number.MAX_SAFE_INTEGER);

/** The declared type without case, length, precision and sign modifiers: INT(11) UNSIGNED gives int. */
export function normalizeTypeName(declaredType: string | null | undefined): string {
  return (declaredType ?? '')
    .toLowerCase()
    .replace(/\(.*?\)/g, ' ')
    .replace(/\b(unsigned|signed|zerofill)\b/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

export function valueCategory(declaredType: string | null | undefined): ValueCategory {
  const name = normalizeTypeName(declaredType);
  for (const [category, names] of namedCategories) if (names.has(name)) return category;
  if (timestampName.test(name)) return 'timestamp';
  if (inetNames.has(name)) return 'inet';
  return 'text';
}

export function isNumericType(declaredType: string | null | undefined): boolean {
  const category = valueCategory(declaredType);
  return category === 'integer' || category === 'exact' || category === 'float';
}

export function isTextType(declaredType: string | null | undefined): boolean {
  return valueCategory(declaredType) === 'text';
}

function withoutPlus(text: string): string {
  return text.startsWith('+') ? text.slice(1) : text;
}

function parseInteger(text: string, trimmed: string): ParseOutcome {
  if (!integerLiteral.test(trimmed)) return { ok: false, error: `Expected integer, got "${text}"` };
  const value = BigInt(trimmed);
  const safe = value <= largestSafeInteger && value >= -largestSafeInteger;
  return { ok: true, value: safe ? Number(value) : value.toString() };
}

/** A number only when the double writes back as exactly the typed digits; else the digits as text. */
function parseExact(text: string, trimmed: string): ParseOutcome {
  if (!decimalLiteral.test(trimmed)) return { ok: false, error: `Expected number, got "${text}"` };
  const digits = withoutPlus(trimmed);
  const number = Number(digits);
  return { ok: true, value: Number.isFinite(number) && String(number) === digits ? number : digits };
}

function parseFloatValue(text: string, trimmed: string): ParseOutcome {
  if (floatWord.test(trimmed)) return { ok: true, value: trimmed };
  if (!decimalLiteral.test(trimmed)) return { ok: false, error: `Expected number, got "${text}"` };
  const number = Number(trimmed);
  return { ok: true, value: Number.isFinite(number) ? number : withoutPlus(trimmed) };
}

const trueWords: ReadonlySet<string> = new Set(['true', 't', '1', 'yes', 'y']);
const falseWords: ReadonlySet<string> = new Set(['false', 'f', '0', 'no', 'n']);

function parseBoolean(trimmed: string): ParseOutcome {
  const word = trimmed.toLowerCase();
  if (trueWords.has(word)) return { ok: true, value: true };
  if (falseWords.has(word)) return { ok: true, value: false };
  return { ok: false, error: 'Expected boolean (true/false/t/f/1/0)' };
}

/** A JSON column takes the text itself, so the database stores the user's formatting. */
function parseJsonText(text: string, trimmed: string): ParseOutcome {
  try {
    JSON.parse(trimmed);
  } catch {
    return { ok: false, error: 'Invalid JSON' };
  }
  return { ok: true, value: text };
}

/** The value to send for `text` typed into a cell of `declaredType`. */
export function parseTypedValue(text: string, declaredType: string | null | undefined): ParseOutcome {
  const trimmed = text.trim();
  switch (valueCategory(declaredType)) {
    case 'integer':
      return parseInteger(text, trimmed);
    case 'exact':
      return parseExact(text, trimmed);
    case 'float':
      return parseFloatValue(text, trimmed);
    case 'boolean':
      return parseBoolean(trimmed);
    case 'json':
      return parseJsonText(text, trimmed);
    default:
      return { ok: true, value: text };
  }
}

/**
 * Typed input with the NULL rules: absent input, and for non-text columns blank input or the word null,
 * mean NULL. In a text column blank and "null" are ordinary texts; in a JSON column "null" is JSON.
 */
export function parseCellInput(value: string | null | undefined, column: ColumnInfo): ParseOutcome {
  const asNull: ParseOutcome = column.is_nullable ? { ok: true, value: null } : { ok: false, error: notNullError };
  if (value == null) return asNull;
  const category = valueCategory(column.data_type);
  if (category !== 'text') {
    const trimmed = value.trim();
    if (trimmed === '' || (category !== 'json' && trimmed.toLowerCase() === 'null')) return asNull;
  }
  return parseTypedValue(value, column.data_type);
}

export function isNumberLike(value: CellValue | undefined): boolean {
  if (typeof value === 'number') return Number.isFinite(value);
  return typeof value === 'string' && decimalLiteral.test(value.trim());
}

interface DecimalParts {
  negative: boolean;
  integer: string;
  fraction: string;
}

function decimalParts(text: string): DecimalParts {
  const trimmed = text.trim();
  const negative = trimmed.startsWith('-');
  const unsigned = trimmed.startsWith('-') || trimmed.startsWith('+') ? trimmed.slice(1) : trimmed;
  const [whole = '', fraction = ''] = unsigned.split('.');
  const parts = { integer: whole.replace(/^0+/, ''), fraction: fraction.replace(/0+$/, '') };
  return { negative: negative && (parts.integer !== '' || parts.fraction !== ''), ...parts };
}

function order<T extends string | number>(a: T, b: T): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Compares two decimal texts without exponent digit by digit, so no precision is lost. */
function compareDecimalTexts(a: string, b: string): number {
  const left = decimalParts(a);
  const right = decimalParts(b);
  if (left.negative !== right.negative) return left.negative ? -1 : 1;
  const width = Math.max(left.fraction.length, right.fraction.length);
  const magnitude =
    order(left.integer.length, right.integer.length) ||
    order(left.integer, right.integer) ||
    order(left.fraction.padEnd(width, '0'), right.fraction.padEnd(width, '0'));
  return left.negative ? -magnitude : magnitude;
}

function compareNumbers(a: number | string, b: number | string): number {
  if (typeof a === 'number' && typeof b === 'number') return order(a, b);
  const textA = String(a);
  const textB = String(b);
  if (/e/i.test(textA) || /e/i.test(textB)) return order(Number(textA), Number(textB));
  return compareDecimalTexts(textA, textB);
}

function plainText(value: CellValue): string {
  if (typeof value === 'object' && value !== null) return cellText(value) ?? '';
  return String(value);
}

/**
 * Client-side order of two cells: absent first, then numbers (exactly, for digit texts), booleans false
 * before true, everything else by text. Digit texts count as numbers only in a numeric column or next to
 * a JSON number, so a text column of codes keeps its text order.
 */
export function compareCellValues(a: CellValue | undefined, b: CellValue | undefined, numericColumn = false): number {
  if (a == null || b == null) return a == null ? (b == null ? 0 : -1) : 1;
  if (isNumberLike(a) && isNumberLike(b) && (numericColumn || typeof a === 'number' || typeof b === 'number')) {
    return compareNumbers(a as number | string, b as number | string);
  }
  if (typeof a === 'boolean' && typeof b === 'boolean') return order(Number(a), Number(b));
  return order(plainText(a), plainText(b));
}

/** The text a cell shows: texts as sent, objects and arrays as compact JSON; absent stays null. */
export function cellText(value: CellValue | undefined): string | null {
  if (value == null) return null;
  if (typeof value === 'string') return value;
  if (typeof value === 'object') {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

/** The text that in-page search looks in; an absent value is found as "null". */
export function searchText(value: CellValue | undefined): string {
  return cellText(value) ?? 'null';
}
