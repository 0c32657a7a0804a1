// The grey inline completion taken from the console's history: the most recent query that starts
// with what was typed (ignoring case). Entry point: `historySuggestion`. Invariant: nothing is
// offered for fewer than 3 typed characters or for a query no longer than the typed text.
import type { HistoryEntry } from '../history/historyList';

const minimumTyped = 3;

/** The rest of the newest matching query after the typed text, or null; `textBefore` runs from the model's start. */
export function historySuggestion(history: readonly HistoryEntry[], textBefore: string): string | null {
  const typed = textBefore.trimStart();
  if (typed.length < minimumTyped) return null;
  const prefix = typed.toLowerCase();
  let newest: HistoryEntry | null = null;
  for (const entry of history) {
    if (entry.sql.length <= typed.length || !entry.sql.toLowerCase().startsWith(prefix)) continue;
    if (newest === null || entry.timestamp > newest.timestamp) newest = entry;
  }
  return newest === null ? null : newest.sql.slice(typed.length);
}
