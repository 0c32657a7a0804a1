// The JSON viewer's rules for one row: which value a field shows, which fields pass the filter, and
// how a committed value becomes (or stops being) a pending edit.
// Invariant: pending edits keep the order in which their fields were first edited, and a field whose
// value goes back to the row's own value has no pending edit.
import type { CellValue } from '../../lib/records';
import { cellText, searchText } from '../../lib/values';

export type PendingEdits = ReadonlyMap<number, CellValue>;

export function shownValue(row: readonly CellValue[], pending: PendingEdits, colIdx: number): CellValue {
  return pending.has(colIdx) ? (pending.get(colIdx) as CellValue) : (row[colIdx] ?? null);
}

const sameValue = (a: CellValue, b: CellValue) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

/** The pending edits after `value` was committed to a field whose value in the row is `rowValue`. */
export function withPendingEdit(pending: PendingEdits, colIdx: number, value: CellValue, rowValue: CellValue): PendingEdits {
  const next = new Map(pending);
  if (sameValue(value, rowValue)) next.delete(colIdx);
  else next.set(colIdx, value);
  return next;
}

/** Every filter word occurs in the lower-cased key or in the lower-cased text of the shown value. */
export function fieldMatches(words: readonly string[], key: string, value: CellValue): boolean {
  const haystacks = [key.toLowerCase(), searchText(value).toLowerCase()];
  return words.every((word) => haystacks.some((text) => text.includes(word)));
}

/** The text a field's editor opens with. */
export function editStartText(value: CellValue): string {
  if (value !== null && typeof value === 'object') return JSON.stringify(value, null, 2);
  return cellText(value) ?? '';
}
