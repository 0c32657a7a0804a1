// @vitest-environment jsdom
// The session list against a stand-in for the command bridge: which sessions can be cancelled, what
// a refused cancel shows, the list read again after a cancel the server accepted, and no cancel
// for a session that moved on to another statement while the confirmation was open.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { SessionInfo } from '../lib/records';
import type { MorvexShell } from '../lib/shell';

const session = (pid: string, state: string, query = '', run: Partial<SessionInfo> = {}): SessionInfo => ({
  pid,
  user: 'app',
  database: 'shop',
  state,
  query,
  duration_ms: 1500,
  client_addr: '',
  query_start: null,
  query_id: null,
  ...run,
});

const bridge = {
  calls: [] as { command: string; args: Record<string, unknown> }[],
  sessions: [] as SessionInfo[],
  cancelFailure: null as string | null,
  afterCancel: null as SessionInfo[] | null,
};

let SessionsPanel: typeof import('./SessionsPanel').SessionsPanel;

beforeAll(async () => {
  window.__MORVEX_SHELL__ = {
    invoke: (command: string, args: Record<string, unknown> = {}) => {
      bridge.calls.push({ command, args });
      // Every statement started when the page's clock did, so its running time grows as a server's would.
      if (command === 'get_server_activity') return Promise.resolve(bridge.sessions.map((listed) => ({ ...listed, duration_ms: performance.now() })));
      if (command === 'cancel_query') {
        if (bridge.cancelFailure) return Promise.reject(bridge.cancelFailure);
        if (bridge.afterCancel) bridge.sessions = bridge.afterCancel;
        return Promise.resolve(null);
      }
      return Promise.reject(`Command ${command} not found`);
    },
  } as unknown as MorvexShell;
  ({ SessionsPanel } = await import('./SessionsPanel'));
});

beforeEach(() => {
  bridge.calls = [];
  bridge.cancelFailure = null;
  bridge.afterCancel = null;
  // One session per kind's word for running, and the idle ones beside them.
  bridge.sessions = [
    session('1', 'active', 'SELECT pg_sleep(60)'),
    session('2', 'idle'),
    session('3', 'Query', 'SELECT SLEEP(60)'),
    session('4', 'Sleep'),
    session('5', 'suspended'),
    session('6', 'idle in transaction'),
  ];
});

afterEach(cleanup);

const cancelButtons = () => screen.queryAllByRole('button', { name: /^Cancel query on PID / }).map((button) => button.getAttribute('aria-label'));

describe('SessionsPanel', () => {
  it('offers a cancel on every session that runs a statement, and counts them as active', async () => {
    render(<SessionsPanel connectionId="c1" paused={false} />);
    await waitFor(() => expect(document.querySelector('.info-table')).not.toBeNull());
    expect(cancelButtons()).toEqual(['Cancel query on PID 1', 'Cancel query on PID 3', 'Cancel query on PID 5']);
    expect(document.querySelector('.session-active-badge')?.textContent).toBe('3 active');
    expect(document.querySelector('.activity-count')?.textContent).toBe('6 connections');
    expect(document.querySelectorAll('.activity-state.idle-in-transaction')).toHaveLength(1);
  });

  it('keeps the confirmation open with the reason of a refused cancel, and reads the list again after an accepted one', async () => {
    render(<SessionsPanel connectionId="c1" paused={false} />);
    await waitFor(() => expect(document.querySelector('.info-table')).not.toBeNull());
    bridge.cancelFailure = 'Invalid PID: must be numeric';
    fireEvent.click(screen.getByRole('button', { name: 'Cancel query on PID 3' }));
    expect(screen.getByText('Cancel query on PID 3? This will terminate the running query. Statement: SELECT SLEEP(60)')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Cancel Query' })));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe("Couldn't cancel the query on PID 3: Invalid PID: must be numeric"));

    bridge.cancelFailure = null;
    bridge.afterCancel = [session('3', 'Sleep')];
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Cancel Query' })));
    await waitFor(() => expect(screen.queryByTestId('confirm-dialog')).toBeNull());
    await waitFor(() => expect(cancelButtons()).toEqual([]), { timeout: 500 });
    expect(bridge.calls.filter((call) => call.command === 'cancel_query').map((call) => call.args.request)).toEqual([
      { connection_id: 'c1', pid: '3', query_start: null, query_id: null },
      { connection_id: 'c1', pid: '3', query_start: null, query_id: null },
    ]);
  });

  it('cancels nothing when the session runs another statement by the time of the confirm, and says so', async () => {
    render(<SessionsPanel connectionId="c1" paused={false} />);
    await waitFor(() => expect(document.querySelector('.info-table')).not.toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'Cancel query on PID 1' }));
    bridge.sessions = [session('1', 'active', 'SELECT pg_sleep(600)')];
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Cancel Query' })));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe("The session's statement has changed since you chose it; nothing was cancelled."));
    expect(screen.getByTestId('confirm-dialog')).toBeTruthy();
    expect(document.querySelector('.activity-query')?.textContent).toBe('SELECT pg_sleep(600)');
    expect(bridge.calls.map((call) => call.command).filter((command) => command === 'cancel_query')).toEqual([]);
  });

  it.each<[string, Partial<SessionInfo>]>([
    ['its start', { query_start: '2026-12-25 00:04:46.123456+00' }],
    ['its id', { query_id: '4711' }],
  ])('leaves the check of a run named by %s to the server, and shows its answer that the run has ended', async (_, run) => {
    bridge.sessions = [session('1', 'active', 'SELECT pg_sleep(1.2)', run)];
    render(<SessionsPanel connectionId="c1" paused={false} />);
    await waitFor(() => expect(document.querySelector('.info-table')).not.toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'Cancel query on PID 1' }));
    bridge.calls = [];
    bridge.cancelFailure = "The session's statement has changed since you chose it; nothing was cancelled.";
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Cancel Query' })));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe("The session's statement has changed since you chose it; nothing was cancelled."));
    // The run as the list named it, sent without a list read before it.
    expect(bridge.calls.map((call) => [call.command, call.args.request])).toEqual([
      ['cancel_query', { connection_id: 'c1', pid: '1', query_start: null, query_id: null, ...run }],
    ]);
  });

  it('fetches nothing while paused', async () => {
    render(<SessionsPanel connectionId="c1" paused />);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.getByText('Loading sessions...')).toBeTruthy();
    expect(bridge.calls).toEqual([]);
  });
});
