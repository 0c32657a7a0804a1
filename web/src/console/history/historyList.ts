// The console's run history: one entry per distinct query text (compared trimmed), newest first,
// at most `historyLimit` unpinned entries and any number of pinned ones. Entry points:
// `addHistoryEntry`, `toggleHistoryPin`, `orderHistoryForDisplay`, `newHistoryId`.
// Invariant: every function returns a new list and never mutates the one it was given.

export interface HistoryEntry {
  id: string;
  /** The SQL that ran: the trimmed selection or text. */
  sql: string;
  /** Time of the run in milliseconds since the epoch. */
  timestamp: number;
  /** 0 for a failed run. */
  executionTimeMs: number;
  /** Rows received for a row-returning result, rows affected otherwise; 0 for a failed run. */
  rowCount: number;
  /** The error text of a failed run. */
  error?: string;
  /** Pinned entries are never dropped and are listed first. */
  pinned: boolean;
}

/** A run as the console reports it; the id and the pin come from the entry it replaces. */
export type HistoryRun = Omit<HistoryEntry, 'id' | 'pinned'> & { id?: string };

export const historyLimit = 100;

let idCounter = 0;

/** "h", the current time in base 36, "-" and a page-wide counter, so ids made in one millisecond differ. */
export function newHistoryId(): string {
  idCounter += 1;
  return `h${Date.now().toString(36)}-${idCounter}`;
}

/**
 * Puts the run at the front. An entry of the same trimmed SQL is replaced, its id and pin carried
 * over; the oldest unpinned entries beyond `limit` (the new one counted) are dropped.
 */
export function addHistoryEntry(list: readonly HistoryEntry[], run: HistoryRun, limit = historyLimit): HistoryEntry[] {
  const key = run.sql.trim();
  const previous = list.find((entry) => entry.sql.trim() === key);
  const added: HistoryEntry = {
    ...run,
    id: run.id ?? previous?.id ?? newHistoryId(),
    pinned: previous?.pinned ?? false,
  };
  const result = [added];
  let unpinned = added.pinned ? 0 : 1;
  for (const entry of list) {
    if (entry.sql.trim() === key) continue;
    if (entry.pinned) {
      result.push(entry);
    } else if (unpinned < limit) {
      result.push(entry);
      unpinned += 1;
    }
  }
  return result;
}

/** The list with that entry's pin flipped, in place. */
export function toggleHistoryPin(list: readonly HistoryEntry[], id: string): HistoryEntry[] {
  return list.map((entry) => (entry.id === id ? { ...entry, pinned: !entry.pinned } : entry));
}

/** Pinned entries first, each group in list order. */
export function orderHistoryForDisplay(list: readonly HistoryEntry[]): HistoryEntry[] {
  return [...list.filter((entry) => entry.pinned), ...list.filter((entry) => !entry.pinned)];
}
