// When loading a history entry or a saved query into the editor must ask first: only when it would
// throw away text that exists nowhere else. Entry points: `isQueryTextDirty`,
// `needsReplaceConfirmation`, `defaultQueryText`. Invariant: a text that equals the loaded saved
// query, the untouched default, or (trimmed) some history entry is never reported as at risk.
import type { HistoryEntry } from './historyList';

/** What a new console tab holds before the user types. */
export const defaultQueryText = 'SELECT 1;';

/**
 * With a loaded saved query: the text differs from its SQL. Without one: the trimmed text is
 * neither empty nor the default text.
 */
export function isQueryTextDirty(text: string, loadedSql: string | null): boolean {
  if (loadedSql !== null) return text !== loadedSql;
  const trimmed = text.trim();
  return trimmed !== '' && trimmed !== defaultQueryText;
}

export function needsReplaceConfirmation(currentText: string, loadedSql: string | null, newText: string, history: readonly HistoryEntry[]): boolean {
  if (currentText === newText || !isQueryTextDirty(currentText, loadedSql)) return false;
  const current = currentText.trim();
  return !history.some((entry) => entry.sql.trim() === current);
}
