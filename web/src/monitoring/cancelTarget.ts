// The statement run a cancel confirmation names, and, for the kinds whose sessions name no run,
// whether a fresh read of the session list shows its session still running it. The list moves under
// the pointer and a session runs one statement after another, so a cancel reaches only the run the
// user saw: where the server names runs (a start or an id) the backend cancels that run alone.
// Invariant: pure; without a run's name a statement counts as the same only with the same pid, a
// running state, the same text and, where the server reports a running time, about the same start.
import type { SessionInfo } from '../lib/records';
import { excerpt, isRunning } from './activityText';

export interface ChosenStatement {
  pid: string;
  query: string;
  /** The run's start and id as the server named them; both null where the kind names no run. */
  queryStart: string | null;
  queryId: string | null;
  /** When the statement started, on the page's monotonic clock; null when the server gave no running time. */
  startedAt: number | null;
}

// Starts derived from two reads differ by the reads' delays and, where the server reports whole
// seconds (the MySQL family's "Time"), by up to one more second.
export const startToleranceMs = 1500;

const shownStatementLength = 200;

export const statementChangedText = "The session's statement has changed since you chose it; nothing was cancelled.";

/** The statement `session` ran in the list read at `readAt` (a `performance.now()` time). */
export function chooseStatement(session: SessionInfo, readAt: number): ChosenStatement {
  return {
    pid: session.pid,
    query: session.query,
    queryStart: session.query_start,
    queryId: session.query_id,
    startedAt: session.duration_ms === null ? null : readAt - session.duration_ms,
  };
}

/** Whether the server named the chosen run, so that the backend can cancel it and nothing else. */
export function namesRun(chosen: ChosenStatement): boolean {
  return chosen.queryStart !== null || chosen.queryId !== null;
}

/** The cancel request of the chosen run. */
export function cancelRequest(connectionId: string, chosen: ChosenStatement) {
  return { connection_id: connectionId, pid: chosen.pid, query_start: chosen.queryStart, query_id: chosen.queryId };
}

/** Whether the list read at `readAt` shows the chosen statement still running in its session. */
export function stillRunsChosen(chosen: ChosenStatement, sessions: SessionInfo[], readAt: number): boolean {
  const current = sessions.find((session) => session.pid === chosen.pid);
  if (!current || !isRunning(current.state) || current.query !== chosen.query) return false;
  const { startedAt } = chooseStatement(current, readAt);
  if (startedAt === null || chosen.startedAt === null) return startedAt === chosen.startedAt;
  return Math.abs(startedAt - chosen.startedAt) <= startToleranceMs;
}

/** The confirmation's question, with the statement on one line and cut to a readable length. */
export function cancelConfirmationText(chosen: ChosenStatement): string {
  const question = `Cancel query on PID ${chosen.pid}? This will terminate the running query.`;
  const statement = chosen.query.replace(/\s+/g, ' ').trim();
  return statement === '' ? question : `${question} Statement: ${excerpt(statement, shownStatementLength)}`;
}
