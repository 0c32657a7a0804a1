// What a text typed into a grid cell means for the change set: nothing, a value, or a refusal.
// Invariant: a text that does not parse for the column never becomes a value; the refusal names the
// column so the toast says which cell was refused.
import type { CellValue, ColumnInfo } from '../../lib/records';
import { cellText, parseCellInput } from '../../lib/values';
import { keepLineEndings } from '../../lib/gridCells';

export type TypedCellOutcome = { kind: 'unchanged' } | { kind: 'refused'; message: string } | { kind: 'value'; value: CellValue };

/** `text` is what the editor closed with; an editor that was left empty may hand back null. */
export function typedCellOutcome(current: CellValue, text: string | null | undefined, column: ColumnInfo): TypedCellOutcome {
  const typed = text ?? '';
  if (typed === cellText(current) || (current === null && typed === '')) return { kind: 'unchanged' };
  const parsed = parseCellInput(keepLineEndings(current, typed), column);
  return parsed.ok ? { kind: 'value', value: parsed.value } : { kind: 'refused', message: `${column.name}: ${parsed.error}` };
}
