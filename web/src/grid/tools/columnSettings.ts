// Which of a table's columns the data grid draws and in what order, kept per table in local storage.
// Invariant: primary-key columns are always drawn, always first and in grid order; the settings only
// arrange the other columns, and names of columns that no longer exist are skipped.
import type { ColumnInfo } from '../../lib/records';
import { pageStorage } from '../../lib/pageStorage';

export interface ColumnSettings {
  order: string[];
  hidden: ReadonlySet<string>;
}

export const defaultColumnSettings: ColumnSettings = { order: [], hidden: new Set() };

// Each part is escaped so that names holding ":" (or the escape itself) cannot make two tables share a key.
const keyPart = (part: string) => part.replaceAll('%', '%25').replaceAll(':', '%3A');

export function columnSettingsKey(connectionId: string, database: string, schema: string, table: string): string {
  return 'morvex-cols:' + [connectionId, database, schema, table].map(keyPart).join(':');
}

const names = (value: unknown): string[] => (Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : []);

/** The stored settings, or null when none are stored or they cannot be read. */
export function loadColumnSettings(connectionId: string, database: string, schema: string, table: string): ColumnSettings | null {
  try {
    const text = pageStorage('localStorage')?.getItem(columnSettingsKey(connectionId, database, schema, table));
    if (text == null) return null;
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== 'object' || parsed === null) return null;
    const { order, hidden } = parsed as { order?: unknown; hidden?: unknown };
    return { order: names(order), hidden: new Set(names(hidden)) };
  } catch {
    return null;
  }
}

/** A storage that refuses the write leaves the choice in force for this view only. */
export function saveColumnSettings(connectionId: string, database: string, schema: string, table: string, settings: ColumnSettings): void {
  try {
    const text = JSON.stringify({ order: settings.order, hidden: [...settings.hidden] });
    pageStorage('localStorage')?.setItem(columnSettingsKey(connectionId, database, schema, table), text);
  } catch {
    // Kept in memory only.
  }
}

export function isDefaultSettings(settings: ColumnSettings | null): boolean {
  return !settings || (settings.order.length === 0 && settings.hidden.size === 0);
}

/** The non-key columns in organizer order: the stored order first, then the rest in grid order. */
export function organizerOrder(columns: readonly ColumnInfo[], settings: ColumnSettings): string[] {
  const others = columns.filter((column) => !column.is_primary_key).map((column) => column.name);
  if (settings.order.length === 0) return others;
  const present = new Set(others);
  const ordered = [...new Set(settings.order)].filter((name) => present.has(name));
  const placed = new Set(ordered);
  return [...ordered, ...others.filter((name) => !placed.has(name))];
}

/** The indices of the columns to draw, in drawing order. */
export function visibleColumnIndices(columns: readonly ColumnInfo[], settings: ColumnSettings | null): number[] {
  if (!settings || isDefaultSettings(settings)) return columns.map((_, index) => index);
  const keys = columns.flatMap((column, index) => (column.is_primary_key ? [index] : []));
  const indexOf = new Map(columns.map((column, index) => [column.name, index]));
  const others = organizerOrder(columns, settings)
    .filter((name) => !settings.hidden.has(name))
    .map((name) => indexOf.get(name)!);
  return [...keys, ...others];
}

/** `dragged` taken out of the organizer order and put at `target`'s place; key names lead the stored order. */
export function movedColumn(columns: readonly ColumnInfo[], settings: ColumnSettings, dragged: string, target: string): ColumnSettings {
  const current = organizerOrder(columns, settings);
  const at = current.indexOf(target);
  if (at < 0 || dragged === target || !current.includes(dragged)) return settings;
  const without = current.filter((name) => name !== dragged);
  without.splice(at, 0, dragged);
  const keys = columns.filter((column) => column.is_primary_key).map((column) => column.name);
  return { order: [...keys, ...without], hidden: settings.hidden };
}

export function withColumnHidden(settings: ColumnSettings, name: string, hidden: boolean): ColumnSettings {
  const next = new Set(settings.hidden);
  if (hidden) next.add(name);
  else next.delete(name);
  return { order: settings.order, hidden: next };
}

export function withAllHidden(columns: readonly ColumnInfo[], settings: ColumnSettings): ColumnSettings {
  return { order: settings.order, hidden: new Set(columns.filter((column) => !column.is_primary_key).map((column) => column.name)) };
}
