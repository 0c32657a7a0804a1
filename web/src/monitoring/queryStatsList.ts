// The query statistics list as the view shows it: filtered by user and statement text, sorted by
// one measure, in pages of 50; and how its times and ratios are written and coloured.
import type { QueryStatsEntry } from '../lib/records';

export type QueryStatsSortKey = 'total_exec_time_ms' | 'calls' | 'mean_exec_time_ms' | 'max_exec_time_ms' | 'rows';

export const sortOptions: { value: QueryStatsSortKey; label: string }[] = [
  { value: 'total_exec_time_ms', label: 'Total Time' },
  { value: 'calls', label: 'Calls' },
  { value: 'mean_exec_time_ms', label: 'Mean Time' },
  { value: 'max_exec_time_ms', label: 'Max Time' },
  { value: 'rows', label: 'Rows' },
];

export const allUsers = '__all__';
export const pageSize = 50;

export function shownEntries(entries: QueryStatsEntry[], user: string, search: string, sortKey: QueryStatsSortKey): QueryStatsEntry[] {
  const needle = search.toLowerCase();
  return entries
    .filter((entry) => user === allUsers || entry.user === user)
    .filter((entry) => search.trim() === '' || entry.query.toLowerCase().includes(needle))
    .sort((a, b) => b[sortKey] - a[sortKey]);
}

/** Every distinct non-empty user, in code-unit order. */
export function userOptions(entries: QueryStatsEntry[]): string[] {
  return [...new Set(entries.map((entry) => entry.user).filter((user) => user !== ''))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function pageCount(count: number): number {
  return Math.max(1, Math.ceil(count / pageSize));
}

export function formatExecTime(ms: number): string {
  if (ms < 1) return `${(ms * 1000).toFixed(0)}µs`;
  if (ms < 1000) return `${ms.toFixed(1)}ms`;
  if (ms < 60000) return `${(ms / 1000).toFixed(2)}s`;
  return `${(ms / 60000).toFixed(1)}m`;
}

export function speedClass(meanMs: number): string {
  if (meanMs >= 5000) return 'qs-speed-slow';
  if (meanMs >= 1000) return 'qs-speed-warn';
  return '';
}

export function cacheHitClass(ratio: number): string {
  if (ratio >= 90) return 'qs-cache-good';
  if (ratio >= 70) return 'qs-cache-warn';
  return 'qs-cache-bad';
}
