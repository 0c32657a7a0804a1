// Turns the text typed into a JSON viewer field into the value handed to the grid, with the checks
// of the column's type. Invariant: the result is what the grid's own cell editor would send, plus
// the viewer's stricter checks (length limits, UUID form, 16- and 32-bit integer ranges).
import type { ColumnInfo } from '../../lib/records';
import { parseTypedValue, valueCategory, type ParseOutcome } from '../../lib/values';
import { viewerTypeClass } from './viewerTypeClass';

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

const integerRanges: { type: RegExp; min: bigint; max: bigint; error: string }[] = [
  { type: /^(smallint|int2)\b/, min: -32768n, max: 32767n, error: 'smallint range: -32768 to 32767' },
  {
    type: /^(integer|int4|int|serial)\b/,
    min: -2147483648n,
    max: 2147483647n,
    error: 'integer range: -2147483648 to 2147483647',
  },
];

const refuse = (error: string): ParseOutcome => ({ ok: false, error });

function declaredLength(type: string): number | null {
  const match = /\((\d+)\)/.exec(type);
  return match ? Number(match[1]) : null;
}

function outOfIntegerRange(value: ParseOutcome & { ok: true }, type: string): string | null {
  if (type.includes('unsigned')) return null;
  const range = integerRanges.find((candidate) => candidate.type.test(type));
  if (!range || value.value === null) return null;
  const number = BigInt(String(value.value));
  return number < range.min || number > range.max ? range.error : null;
}

export function parseViewerInput(text: string, column: ColumnInfo): ParseOutcome {
  const trimmed = text.trim();
  const category = valueCategory(column.data_type);
  if (category !== 'text' && (trimmed === '' || (category !== 'json' && trimmed.toLowerCase() === 'null'))) {
    return column.is_nullable ? { ok: true, value: null } : refuse('This field is NOT NULL — value required');
  }

  const type = (column.data_type ?? '').toLowerCase().trim();
  switch (viewerTypeClass(column.data_type)) {
    case 'json':
      try {
        JSON.parse(trimmed);
      } catch {
        return refuse('Invalid JSON syntax');
      }
      return { ok: true, value: text };
    case 'uuid':
      return uuidPattern.test(trimmed) ? { ok: true, value: trimmed } : refuse('Invalid UUID (expected xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)');
    case 'date':
    case 'timestamp':
      return { ok: true, value: trimmed };
    case 'varchar':
    case 'char': {
      const limit = declaredLength(type);
      const length = Array.from(text).length;
      return limit !== null && length > limit ? refuse(`Max length is ${limit}, got ${length}`) : { ok: true, value: text };
    }
    default: {
      const parsed = parseTypedValue(text, column.data_type);
      if (!parsed.ok || category !== 'integer') return parsed;
      const rangeError = outOfIntegerRange(parsed, type);
      return rangeError ? refuse(rangeError) : parsed;
    }
  }
}
