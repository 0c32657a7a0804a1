// How the dashboard writes server values: durations, compact counts, statement excerpts and the
// state badge's class. Invariant: pure functions of their inputs; the texts are the views' only ones.

/** The text cut to `length` characters, with "..." when something was cut. */
export function excerpt(text: string, length: number): string {
  return text.length > length ? `${text.slice(0, length)}...` : text;
}

/** A running time: "-" when unknown, else ms below a second, seconds below a minute, then minutes. */
export function formatDuration(ms: number | null): string {
  if (ms === null) return '-';
  if (ms < 1000) return `${Math.round(ms)}ms`;
  if (ms < 60000) return `${(ms / 1000).toFixed(1)}s`;
  return `${(ms / 60000).toFixed(1)}m`;
}

/** A count or rate in at most about four characters: 1.5K, 2.0M, 120, 3.5, 0.25. */
export function formatCompact(value: number): string {
  if (value >= 1_000_000) return `${(value / 1_000_000).toFixed(1)}M`;
  if (value >= 1_000) return `${(value / 1_000).toFixed(1)}K`;
  if (value >= 100) return String(Math.round(value));
  if (value >= 1) return value.toFixed(1);
  if (value > 0) return value.toFixed(2);
  return '0';
}

/** The badge class of a session state: "idle in transaction" gives "activity-state idle-in-transaction". */
export function stateClass(state: string): string {
  return `activity-state ${state.toLowerCase().replace(/\s+/g, '-')}`;
}

// What each kind reports for a session that is running a statement: PostgreSQL and CockroachDB
// "active", the MySQL family's command word, SQL Server's request status.
const runningStates = new Set(['active', 'Query', 'Execute', 'running', 'runnable', 'suspended']);

/** Whether the session runs a statement now, so that it can be cancelled from the list. */
export function isRunning(state: string): boolean {
  return runningStates.has(state);
}
