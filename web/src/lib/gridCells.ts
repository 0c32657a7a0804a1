// Helpers both data grids share: column ids, editor and renderer choice, keys the grid must leave
// alone, and rows turned into objects and inserts.
// Invariant: a grid column id is "c" followed by the column's index in the result, never its name,
// since result column names may repeat or hold any character.
import type { ICellRendererParams, CellRendererSelectorResult } from 'ag-grid-community';
import { NullCellPill } from './NullCellPill';
import type { CellValue, NewRow } from './records';
import { valueCategory } from './values';

export { NullCellPill };

export function columnId(index: number): string {
  return `c${index}`;
}

/** The column index of a grid column id, or -1 when the id is not one that `columnId` gives. */
export function columnIndexFromId(id: string | null | undefined): number {
  const match = /^c(\d+)$/.exec(id ?? '');
  return match ? Number(match[1]) : -1;
}

/** Editors hand back LF line ends; a value that used CR LF keeps them unless the user typed a CR. */
export function keepLineEndings(before: CellValue | undefined, edited: string): string {
  if (typeof before === 'string' && before.includes('\r\n') && !edited.includes('\r')) {
    return edited.replaceAll('\n', '\r\n');
  }
  return edited;
}

const longTextTypes: ReadonlySet<string> = new Set(['text', 'tinytext', 'mediumtext', 'longtext', 'ntext', 'citext', 'clob', 'nclob', 'xml']);

const oneLineLimit = 80;

/** Whether a cell is edited in the pop-up multi-line editor rather than in place on one line. */
export function needsLargeEditor(declaredType: string | null | undefined, value: CellValue | undefined): boolean {
  if (valueCategory(declaredType) === 'json') return true;
  const bareType = (declaredType ?? '')
    .toLowerCase()
    .replace(/\(.*?\)/g, '')
    .trim();
  if (longTextTypes.has(bareType)) return true;
  if (typeof value === 'object' && value !== null) return true;
  return typeof value === 'string' && (/[\r\n]/.test(value) || value.length > oneLineLimit);
}

export const largeEditorParams = { maxLength: 10_000_000, rows: 10, cols: 60 } as const;

// A digit of a monospace font is at most this share of the font's size wide; a cell adds 10 pixels
// of padding on each side and its border.
const digitWidthPerPixelOfFont = 0.62;
const rowNumberCellPadding = 24;

/**
 * The width of a row-number column that shows every number up to `largest` whole in a monospace
 * font of `fontSize` pixels, never less than `minimum`.
 */
export function rowNumberColumnWidth(largest: number, fontSize: number, minimum: number): number {
  const digits = String(Math.max(1, Math.floor(largest))).length;
  return Math.max(minimum, Math.ceil(digits * fontSize * digitWidthPerPixelOfFont) + rowNumberCellPadding);
}

/**
 * Delete and Backspace over selected rows belong to the view (it deletes the rows), not to the grid.
 * Delete never reaches the grid outside an editor: the grid would clear the focused cell, a change
 * the user never typed. Backspace without a selection opens the editor, where the user sees it.
 */
export function shouldSuppressGridKey(state: { editing: boolean; key: string; hasRowSelection: boolean }): boolean {
  if (state.editing) return false;
  return state.key === 'Delete' || (state.key === 'Backspace' && state.hasRowSelection);
}

/** Later duplicates get "_n" with the smallest n from 2 that clashes with no name: id, id, id_2 → id, id_3, id_2. */
export function uniqueColumnNames(names: readonly string[]): string[] {
  const taken = new Set(names);
  const seen = new Set<string>();
  return names.map((name) => {
    if (!seen.has(name)) {
      seen.add(name);
      return name;
    }
    let n = 2;
    while (taken.has(`${name}_${n}`)) n += 1;
    const unique = `${name}_${n}`;
    taken.add(unique);
    return unique;
  });
}

export function rowToObject(names: readonly string[], values: readonly CellValue[]): Record<string, CellValue> {
  return Object.fromEntries(uniqueColumnNames(names).map((name, index) => [name, values[index] ?? null]));
}

/** Only the columns the user set go into the insert, so the others take their database defaults. */
export function newRowValues(row: { values: readonly CellValue[]; touched: readonly boolean[] }, names: readonly string[]): NewRow {
  return {
    values: names.flatMap((name, index) => (row.touched[index] ? [[name, row.values[index] ?? null] as [string, CellValue]] : [])),
  };
}

/** The pill for an absent value; a new row's placeholder ("auto", "default") keeps the default renderer. */
export function nullCellRenderer(params: Pick<ICellRendererParams, 'value' | 'valueFormatted'>): CellRendererSelectorResult | undefined {
  const shown = params.valueFormatted;
  if (params.value == null && (shown == null || shown === '' || shown === 'NULL')) return { component: NullCellPill };
  return undefined;
}
