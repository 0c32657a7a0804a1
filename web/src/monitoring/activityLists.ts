// The session and lock lists as the panels show them: filtered by the search box, locks sorted by
// a column. Invariant: the inputs are never changed, and ties keep the backend's order.
import type { LockInfo, SessionInfo } from '../lib/records';

/** The filter's needle, or null when the filter is blank and everything passes. */
function needleOf(filter: string): string | null {
  return filter.trim() === '' ? null : filter.toLowerCase();
}

export function filterSessions(sessions: SessionInfo[], filter: string): SessionInfo[] {
  const needle = needleOf(filter);
  if (needle === null) return sessions;
  return sessions.filter(
    (session) =>
      [session.pid, session.user, session.database, session.query, session.state].some((text) => text.toLowerCase().includes(needle)) ||
      (session.client_addr !== '' && session.client_addr.toLowerCase().includes(needle)),
  );
}

export function filterLocks(locks: LockInfo[], filter: string): LockInfo[] {
  const needle = needleOf(filter);
  if (needle === null) return locks;
  return locks.filter(
    (lock) =>
      String(lock.pid).includes(needle) || [lock.locktype, lock.relation, lock.mode, lock.user, lock.query].some((text) => text.toLowerCase().includes(needle)),
  );
}

export type LockSortKey = 'pid' | 'locktype' | 'relation' | 'mode' | 'granted' | 'user' | 'state' | 'duration_ms';

function compareValues(a: unknown, b: unknown): number {
  if (typeof a === 'boolean' || typeof b === 'boolean') return Number(a) - Number(b);
  if (typeof a === 'number' || typeof b === 'number' || a === null || b === null) return Number(a ?? 0) - Number(b ?? 0);
  return String(a).localeCompare(String(b));
}

/** A sorted copy; "granted" ascending puts the waiting locks first. */
export function sortLocks(locks: LockInfo[], key: LockSortKey, ascending: boolean): LockInfo[] {
  const direction = ascending ? 1 : -1;
  return [...locks].sort((a, b) => direction * compareValues(a[key], b[key]));
}
