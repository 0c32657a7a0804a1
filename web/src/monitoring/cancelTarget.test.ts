import { describe, expect, it } from 'vitest';
import type { SessionInfo } from '../lib/records';
import { cancelConfirmationText, cancelRequest, chooseStatement, namesRun, stillRunsChosen } from './cancelTarget';

const session = (changes: Partial<SessionInfo>): SessionInfo => ({
  pid: '7',
  user: 'app',
  database: 'shop',
  state: 'active',
  query: 'SELECT pg_sleep(6) /*A*/',
  duration_ms: 4000,
  client_addr: '',
  query_start: null,
  query_id: null,
  ...changes,
});

describe('the statement a cancel names', () => {
  // Chosen at 10 s on the page's clock, 4 s after it started; read again at 13 s.
  const chosen = chooseStatement(session({}), 10_000);

  it.each<[string, SessionInfo[], boolean]>([
    ['still running, read three seconds on', [session({ duration_ms: 7000 })], true],
    ['still running, whole seconds rounded down', [session({ duration_ms: 6000 })], true],
    ['the next statement of the session', [session({ query: 'SELECT pg_sleep(60) /*B*/', duration_ms: 1000 })], false],
    ['the same text run again', [session({ duration_ms: 1000 })], false],
    ['the session gone idle', [session({ state: 'idle', duration_ms: 7000 })], false],
    ['the session gone', [session({ pid: '8', duration_ms: 7000 })], false],
    ['no running time any more', [session({ duration_ms: null })], false],
  ])('%s', (_, sessions, same) => {
    expect(stillRunsChosen(chosen, sessions, 13_000)).toBe(same);
  });

  it('matches on text alone where the server gives no running time', () => {
    const untimed = chooseStatement(session({ duration_ms: null }), 10_000);
    expect(stillRunsChosen(untimed, [session({ duration_ms: null })], 13_000)).toBe(true);
    expect(stillRunsChosen(untimed, [session({ duration_ms: 10 })], 13_000)).toBe(false);
  });

  it.each<[string, Partial<SessionInfo>, boolean]>([
    ['PostgreSQL, by its start', { query_start: '2026-12-25 00:04:46.123456+00' }, true],
    ['MariaDB, by its id', { query_id: '4711' }, true],
    ['a kind that names no run', {}, false],
  ])('names the run as the server did: %s', (_, run, named) => {
    const chosen = chooseStatement(session(run), 10_000);
    expect(namesRun(chosen)).toBe(named);
    expect(cancelRequest('c1', chosen)).toEqual({ connection_id: 'c1', pid: '7', query_start: null, query_id: null, ...run });
  });

  it.each<[string, string]>([
    ['', 'Cancel query on PID 7? This will terminate the running query.'],
    ['SELECT 1\n  FROM\tt ', 'Cancel query on PID 7? This will terminate the running query. Statement: SELECT 1 FROM t'],
    [`SELECT '${'x'.repeat(300)}'`, `Cancel query on PID 7? This will terminate the running query. Statement: SELECT '${'x'.repeat(192)}...`],
  ])('asks about %j', (query, text) => {
    expect(cancelConfirmationText(chooseStatement(session({ query }), 0))).toBe(text);
  });
});
