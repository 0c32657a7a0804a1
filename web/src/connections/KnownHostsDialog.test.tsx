// @vitest-environment jsdom
// The known-hosts list against a stand-in for the shell's command bridge that keeps a host-key file in
// memory: loading on each open, filtering, forgetting rows, and failures that leave the list usable.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KnownHostEntry } from '../lib/records';
import type { MorvexShell } from '../lib/shell';

const github = { host: 'github.com', port: 22, keyType: 'ssh-ed25519', fingerprint: 'SHA256:+DiY3wvvV6TuJJhbpZisF/zLDA0zPMSvHdkr4UvCOqU' };
const bastionRsa = { host: 'bastion.example.com', port: 2222, keyType: 'ssh-rsa', fingerprint: 'SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8' };
const bastionEd = { host: 'bastion.example.com', port: 2222, keyType: 'ssh-ed25519', fingerprint: 'SHA256:p2QAMXNIC1TJYWeIOttrVc98/R1BUFWu3/LiyKgUfQM' };
const db = { host: '10.0.0.5', port: 22, keyType: 'ecdsa-sha2-nistp256', fingerprint: 'SHA256:9xZpQ5lVtBY0dyTvC8mE2wKfRk1sLu7nHa4jGcXbWqo' };

const noHostsText = 'No SSH hosts have been recorded yet. They appear here the first time you connect through an SSH tunnel.';

/** The bridge stand-in: the host-key file, every call made, and a way to hold or fail one command. */
const bridge = {
  file: [] as KnownHostEntry[],
  calls: [] as { command: string; args: unknown }[],
  override: {} as Record<string, (() => Promise<unknown>) | undefined>,
};

function answer(command: string, args: Record<string, unknown>): Promise<unknown> {
  const override = bridge.override[command];
  if (override) return override();
  if (command === 'list_known_hosts') return Promise.resolve(bridge.file.map((entry) => ({ ...entry })));
  if (command === 'forget_known_host') {
    bridge.file = bridge.file.filter((entry) => !(entry.host === args.host && entry.port === args.port && entry.fingerprint === args.fingerprint));
    return Promise.resolve(null);
  }
  return Promise.reject(`Command ${command} not found`);
}

function held<T>() {
  let release!: (value: T) => void;
  const promise = new Promise<T>((resolve) => {
    release = resolve;
  });
  return { promise, release };
}

let KnownHostsDialog: typeof import('./KnownHostsDialog').KnownHostsDialog;

beforeAll(async () => {
  window.__MORVEX_SHELL__ = {
    invoke: (command: string, args: Record<string, unknown> = {}) => {
      bridge.calls.push({ command, args });
      return answer(command, args);
    },
  } as unknown as MorvexShell;
  // The command client looks the shell up once when it loads, so the dialog is loaded only now.
  ({ KnownHostsDialog } = await import('./KnownHostsDialog'));
});

beforeEach(() => {
  bridge.file = [github, bastionRsa, bastionEd, db];
  bridge.calls = [];
  bridge.override = {};
});

afterEach(cleanup);

const hostsShown = () => Array.from(document.querySelectorAll('.known-hosts-table tbody tr'), (row) => row.getAttribute('data-host'));
const filterField = () => screen.getByRole('searchbox', { name: 'Filter known hosts' });
const errorLine = () => document.querySelector('.known-hosts-dialog__error');
const forgetButtons = (host: string) => screen.getAllByRole('button', { name: `Forget ${host}` }) as HTMLButtonElement[];
const commands = () => bridge.calls.map((call) => call.command);

async function openDialog(onClose = () => {}) {
  const view = render(<KnownHostsDialog open onClose={onClose} />);
  await waitFor(() => expect(document.querySelector('.known-hosts-dialog__empty')).toBeNull());
  return view;
}

describe('KnownHostsDialog', () => {
  it('lists the file in its own order with the focus in the filter, and draws nothing while closed', async () => {
    const { rerender } = render(<KnownHostsDialog open={false} onClose={() => {}} />);
    expect(document.querySelector('.known-hosts-overlay')).toBeNull();
    expect(bridge.calls).toEqual([]);

    rerender(<KnownHostsDialog open onClose={() => {}} />);
    expect(screen.getByText('Loading…')).toBeTruthy();
    await waitFor(() => expect(hostsShown()).toEqual(['github.com', 'bastion.example.com', 'bastion.example.com', '10.0.0.5']));
    expect(bridge.calls).toEqual([{ command: 'list_known_hosts', args: {} }]);
    expect(screen.getByRole('dialog', { name: 'SSH known hosts' })).toBeTruthy();
    expect(document.activeElement).toBe(filterField());
    const headers = Array.from(document.querySelectorAll('.known-hosts-table th'), (cell) => cell.textContent || cell.getAttribute('aria-label'));
    expect(headers).toEqual(['Host', 'Port', 'Key type', 'Fingerprint', 'Actions']);
    const firstRow = Array.from(document.querySelectorAll('.known-hosts-table tbody tr')[1].querySelectorAll('td'), (cell) => cell.textContent);
    expect(firstRow).toEqual(['bastion.example.com', '2222', 'ssh-rsa', bastionRsa.fingerprint, '']);
    expect(forgetButtons('github.com')[0].title).toBe('Forget this host key');
  });

  it.each([
    { filter: 'ED25519', shown: ['github.com', 'bastion.example.com'] },
    { filter: '  p2qamxnic1tj ', shown: ['bastion.example.com'] },
    { filter: 'BASTION', shown: ['bastion.example.com', 'bastion.example.com'] },
    { filter: 'nistp', shown: ['10.0.0.5'] },
    { filter: '   ', shown: ['github.com', 'bastion.example.com', 'bastion.example.com', '10.0.0.5'] },
    { filter: 'gitlab', shown: [] },
  ])('the filter $filter keeps $shown', async ({ filter, shown }) => {
    await openDialog();
    await userEvent.type(filterField(), filter);
    expect(hostsShown()).toEqual(shown);
    expect(screen.queryByText('No entries match your filter.') !== null).toBe(shown.length === 0);
  });

  it('forgets a row without asking, sending its host, port and fingerprint, and keeps the filter', async () => {
    await openDialog();
    await userEvent.type(filterField(), 'bastion');
    await userEvent.click(forgetButtons('bastion.example.com')[1]);
    await waitFor(() => expect(hostsShown()).toEqual(['bastion.example.com']));
    expect(bridge.calls[1]).toEqual({
      command: 'forget_known_host',
      args: { host: 'bastion.example.com', port: 2222, fingerprint: bastionEd.fingerprint },
    });
    expect(filterField()).toHaveProperty('value', 'bastion');
    expect(screen.queryByRole('dialog', { name: /confirm/i })).toBeNull();
  });

  it('forgetting the only entry leaves the text for an empty record', async () => {
    bridge.file = [github];
    await openDialog();
    await userEvent.click(forgetButtons('github.com')[0]);
    await screen.findByText(noHostsText);
    expect(document.querySelector('.known-hosts-table')).toBeNull();
  });

  it('disables each row being forgotten until its own answer, and shows a failure without touching the rows', async () => {
    const pending: ((outcome: 'written' | 'disk full') => void)[] = [];
    bridge.override.forget_known_host = () =>
      new Promise((resolve, reject) => {
        pending.push((outcome) => (outcome === 'written' ? resolve(null) : reject('Failed to write known_hosts: disk full')));
      });
    const disabled = () => Array.from(document.querySelectorAll<HTMLButtonElement>('.known-hosts-table__forget'), (button) => button.disabled);
    await openDialog();
    await userEvent.click(forgetButtons('github.com')[0]);
    expect(disabled()).toEqual([true, false, false, false]);
    await userEvent.click(forgetButtons('10.0.0.5')[0]);
    expect(disabled()).toEqual([true, false, false, true]);

    await act(async () => pending[1]('written'));
    expect(hostsShown()).toEqual(['github.com', 'bastion.example.com', 'bastion.example.com']);
    expect(disabled()).toEqual([true, false, false]);

    await act(async () => pending[0]('disk full'));
    expect(within(errorLine() as HTMLElement).getByText('Failed to write known_hosts: disk full')).toBeTruthy();
    expect(errorLine()?.getAttribute('role')).toBe('alert');
    expect(disabled()).toEqual([false, false, false]);

    bridge.override = {};
    await userEvent.click(forgetButtons('github.com')[0]);
    await waitFor(() => expect(hostsShown()).toEqual(['bastion.example.com', 'bastion.example.com']));
    expect(errorLine()).toBeNull();
  });

  it('opening again clears the filter and reloads the list', async () => {
    const { rerender } = await openDialog();
    await userEvent.type(filterField(), 'github');
    rerender(<KnownHostsDialog open={false} onClose={() => {}} />);
    bridge.file = [db, github];
    rerender(<KnownHostsDialog open onClose={() => {}} />);
    expect(filterField()).toHaveProperty('value', '');
    await waitFor(() => expect(hostsShown()).toEqual(['10.0.0.5', 'github.com']));
    expect(commands()).toEqual(['list_known_hosts', 'list_known_hosts']);
  });

  it('keeps the rows shown while a refresh runs and when it fails, until a load succeeds', async () => {
    await openDialog();
    const refreshing = held<unknown>();
    bridge.override.list_known_hosts = () => refreshing.promise.then(() => Promise.reject(new Error('Failed to read known_hosts: Permission denied')));
    const refresh = screen.getByRole('button', { name: 'Refresh' }) as HTMLButtonElement;
    await userEvent.click(refresh);
    expect(refresh.disabled).toBe(true);
    expect(hostsShown()).toHaveLength(4);
    expect(screen.queryByText('Loading…')).toBeNull();

    await act(async () => refreshing.release(null));
    expect(errorLine()?.textContent).toBe('Failed to read known_hosts: Permission denied');
    expect(hostsShown()).toHaveLength(4);
    expect(refresh.disabled).toBe(false);

    bridge.override = {};
    bridge.file = [github];
    await userEvent.click(refresh);
    await waitFor(() => expect(hostsShown()).toEqual(['github.com']));
    expect(errorLine()).toBeNull();
  });

  it('drops a list answer that a newer load overtook', async () => {
    const stale = held<unknown>();
    bridge.override.list_known_hosts = () => stale.promise;
    const { rerender } = render(<KnownHostsDialog open onClose={() => {}} />);
    rerender(<KnownHostsDialog open={false} onClose={() => {}} />);
    bridge.override = {};
    bridge.file = [db];
    rerender(<KnownHostsDialog open onClose={() => {}} />);
    await waitFor(() => expect(hostsShown()).toEqual(['10.0.0.5']));
    await act(async () => stale.release([github, bastionRsa]));
    expect(hostsShown()).toEqual(['10.0.0.5']);
    expect(screen.getByRole('button', { name: 'Refresh' })).toHaveProperty('disabled', false);
  });

  it('shows a bridge without the command as an error and stays usable', async () => {
    bridge.override.list_known_hosts = () => Promise.reject('Command list_known_hosts not found');
    render(<KnownHostsDialog open onClose={() => {}} />);
    await waitFor(() => expect(errorLine()?.textContent).toBe('Command list_known_hosts not found'));
    expect(screen.getByText(noHostsText)).toBeTruthy();
    await userEvent.type(filterField(), 'anything');
    expect(screen.getByText(noHostsText)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Refresh' })).toHaveProperty('disabled', false);
  });

  it.each([
    { way: 'the header close button', close: () => userEvent.click(document.querySelector('.known-hosts-dialog__close')!) },
    { way: 'the footer Close', close: () => userEvent.click(document.querySelector('.known-hosts-dialog__footer .btn-primary')!) },
    { way: 'Escape', close: () => userEvent.keyboard('{Escape}') },
    {
      way: 'a click on the overlay',
      close: async () => {
        const overlay = document.querySelector('.known-hosts-overlay')!;
        fireEvent.mouseDown(overlay);
        fireEvent.click(overlay);
      },
    },
  ])('$way calls onClose once', async ({ close }) => {
    const onClose = vi.fn();
    await openDialog(onClose);
    await close();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
