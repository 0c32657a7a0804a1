// @vitest-environment jsdom
// The connection dialog's flows against a stand-in for the shell's command bridge that records each
// call and answers per command (rejecting with plain text, as the bridge does); the real backend is
// driven by the browser suite.
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import type { ConnectionConfig } from '../lib/records';
import { installAnsweringBridge, type BridgeAnswer, type BridgeArgs } from '../../tests/fixtures/answeringBridge';

const calls: { command: string; args: BridgeArgs }[] = [];
let answers: Record<string, BridgeAnswer> = {};

let ConnectionDialog: typeof import('./ConnectionDialog').ConnectionDialog;
let connectionStore: typeof import('../lib/connectionStore').connectionStore;

beforeAll(async () => {
  installAnsweringBridge(calls, () => answers);
  // The command client looks the shell up once when it loads, so the dialog is loaded only now.
  ({ ConnectionDialog } = await import('./ConnectionDialog'));
  ({ connectionStore } = await import('../lib/connectionStore'));
});

beforeEach(() => {
  calls.length = 0;
  answers = { save_connection: () => null, test_connection: () => null };
  connectionStore.setState(connectionStore.getInitialState(), true);
  localStorage.clear();
});

afterEach(cleanup);

const sent = (command: string) => calls.filter((call) => call.command === command).map((call) => call.args.config as ConnectionConfig);

function open(props: { editConfig?: ConnectionConfig; duplicate?: boolean } = {}) {
  const onClose = vi.fn();
  // No pause between keystrokes: the tests wait for outcomes, not for typing.
  const user = userEvent.setup({ delay: null });
  render(<ConnectionDialog onClose={onClose} {...props} />);
  return { onClose, user, dialog: screen.getByTestId('connection-dialog') };
}

const field = (label: string) => screen.getByLabelText<HTMLInputElement>(label);
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const section = (id: string) => document.querySelector<HTMLElement>(`.connection-dialog-nav [data-section="${id}"]`);
const activeSection = () => document.querySelector('.connection-section-card')?.getAttribute('data-section');
const formError = () => document.querySelector('.connection-form-error')?.textContent ?? '';
const testStatus = () => document.querySelector('.connection-test-status')?.textContent ?? '';
const saveButton = () => document.querySelector<HTMLButtonElement>('.dialog-footer-right .btn-primary')!;

async function chooseKind(user: ReturnType<typeof userEvent.setup>, label: string) {
  await user.click(document.querySelector<HTMLElement>('.db-dropdown-trigger')!);
  await user.click(screen.getByRole('menuitemradio', { name: label }));
}

describe('ConnectionDialog', () => {
  it.each([
    { mode: 'new', props: {}, title: 'New Connection', name: '', save: 'Save' },
    { mode: 'edit', props: { editConfig: connectionRecord('c1', { name: 'Prod' }) }, title: 'Edit Connection', name: 'Prod', save: 'Save Changes' },
    {
      mode: 'duplicate',
      props: { editConfig: connectionRecord('c1', { name: 'Prod' }), duplicate: true },
      title: 'Duplicate Connection',
      name: 'Prod (copy)',
      save: 'Save',
    },
  ])('opens in $mode mode with the focus on the name', ({ props, title, name, save }) => {
    open(props);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe(title);
    expect(field('Connection Name').value).toBe(name);
    expect(document.activeElement).toBe(field('Connection Name'));
    expect(saveButton().textContent).toBe(save);
  });

  it('applies the kind change effects and falls back to General for SQLite', async () => {
    const { user } = open();
    await user.type(field('Port'), '{Backspace}3');
    await chooseKind(user, 'MySQL');
    expect(field('Port').value).toBe('3306');
    await user.click(section('authentication')!);
    expect(field('Username').value).toBe('root');
    await user.clear(field('Username'));
    await user.type(field('Username'), 'admin');

    await user.click(section('general')!);
    await chooseKind(user, 'Cassandra / ScyllaDB');
    expect(field('Port').value).toBe('9042');
    expect(field('Keyspace (optional)').placeholder).toBe('my_keyspace');
    await user.click(section('authentication')!);
    expect(field('Username').value).toBe('admin');

    await user.click(section('security')!);
    expect(screen.getByText(/TLS settings aren't available/)).toBeTruthy();
    await user.click(section('general')!);
    await chooseKind(user, 'SQLite');
    expect(Array.from(document.querySelectorAll('.connection-nav-item'), (item) => item.getAttribute('data-section'))).toEqual(['general']);
    expect(screen.queryByLabelText('Host')).toBeNull();
    expect(field('Database File Path').placeholder).toBe('~/database.db');
  });

  it('points at the first invalid field on save, then clears each error as it is fixed', async () => {
    const { user, onClose } = open({ editConfig: connectionRecord('c1', { name: '', user: '', port: 5432 }) });
    await user.click(section('authentication')!);
    await user.click(saveButton());

    expect(calls).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
    expect(formError()).toBe('Please fix the highlighted fields.');
    expect(activeSection()).toBe('general');
    expect(document.activeElement).toBe(field('Connection Name'));
    expect(field('Connection Name').getAttribute('aria-invalid')).toBe('true');
    expect(screen.getByText('Connection name is required.')).toBeTruthy();
    const badges = () =>
      Array.from(document.querySelectorAll('.connection-nav-item--error'), (item) => [
        item.getAttribute('data-section'),
        item.querySelector('.connection-nav-item__error')?.getAttribute('title'),
      ]);
    expect(badges()).toEqual([
      ['general', '1 validation error'],
      ['authentication', '1 validation error'],
    ]);

    await user.type(field('Connection Name'), 'Prod');
    expect(screen.queryByText('Connection name is required.')).toBeNull();
    expect(formError()).toBe('');
    await user.click(saveButton());
    expect(activeSection()).toBe('authentication');
    expect(document.activeElement).toBe(field('Username'));
    expect(screen.getByText('Username is required.')).toBeTruthy();
  });

  it('shows a field error once the field is left, before any attempt', async () => {
    const { user } = open();
    const portError = () => screen.queryByText('Port must be a whole number from 1 to 65535.');
    await user.clear(field('Port'));
    await user.type(field('Port'), '65536');
    expect(portError()).toBeNull();
    // The name, left empty when the focus moved on, shows its error too; the untouched host has none.
    expect(screen.getByText('Connection name is required.')).toBeTruthy();
    await user.tab();
    expect(portError()).toBeTruthy();
    expect(field('Port').getAttribute('aria-describedby')).toBe(portError()!.id);
    await user.clear(field('Port'));
    await user.type(field('Port'), ' 22 ');
    expect(portError()).toBeNull();
    expect(field('Port').value).toBe(' 22 ');
  });

  it('tests the normalized record and reports each outcome', async () => {
    const { user } = open({ editConfig: connectionRecord('c1', { name: 'Prod', host: ' db.example ', ssh_host: 'stale' }) });
    await user.click(button('Test Connection'));
    expect(testStatus()).toBe('Connected');
    expect(sent('test_connection')).toEqual([connectionRecord('c1', { name: 'Prod', host: 'db.example' })]);
    expect(field('Host').value).toBe('db.example');
    expect(saveButton().textContent).toBe('Save Changes');

    answers.test_connection = () => {
      throw 'error returned from database: password authentication failed for user "bob"';
    };
    await user.click(button('Test again'));
    expect(testStatus()).toBe('Failed');
    expect(formError()).toBe('Database authentication failed for PostgreSQL user "bob". Check the username and password in Authentication.');
    expect(saveButton().textContent).toBe('Save Anyway');

    await user.type(field('Host'), 'x');
    expect(testStatus()).toBe('');
    expect(formError()).toBe('');
    expect(saveButton().textContent).toBe('Save Changes');
    expect(calls.map((call) => call.command)).toEqual(['test_connection', 'test_connection']);
  });

  it('ends a test whose SSH password prompt was cancelled as failed, without a backend call', async () => {
    const tunnel = { ssh_enabled: true, ssh_host: 'bastion', ssh_user: 'deploy', ssh_prompt_passphrase: true };
    const { user } = open({ editConfig: connectionRecord('c1', { name: 'Prod', ...tunnel }) });
    await user.click(button('Test Connection'));
    const prompt = connectionStore.getState().pendingPassphrasePrompt;
    expect(prompt?.sshTarget).toBe('deploy@bastion');
    expect(document.querySelector('.btn-test-conn')?.textContent).toBe(' Testing…');
    await act(async () => prompt?.reject(new Error('Passphrase prompt cancelled')));
    expect(testStatus()).toBe('Failed');
    expect(formError()).toBe('Passphrase prompt cancelled');
    expect(calls).toEqual([]);
  });

  it.each([
    { mode: 'new', props: {}, stored: [] as ConnectionConfig[] },
    { mode: 'duplicate', props: { duplicate: true }, stored: [connectionRecord('c1', { name: 'Prod' })] },
    { mode: 'edit', props: {}, stored: [connectionRecord('c1', { name: 'Prod' })] },
  ])('saves in $mode mode through the store and closes', async ({ mode, props, stored }) => {
    connectionStore.setState({ connections: stored });
    const { user, onClose } = open({ ...props, editConfig: stored[0] });
    await user.clear(field('Connection Name'));
    await user.type(field('Connection Name'), '  Shop  ');
    await user.type(field('Folder (optional)'), ` ${'f'.repeat(60)}`);
    await user.click(saveButton());

    const [saved] = sent('save_connection');
    expect(saved).toMatchObject({ name: 'Shop', group: 'f'.repeat(49) });
    expect(saved.id === 'c1').toBe(mode === 'edit');
    expect(connectionStore.getState().connections.map((c) => c.name)).toEqual(mode === 'duplicate' ? ['Prod', 'Shop'] : ['Shop']);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps the dialog open with the form after a failed save, and is busy while saving', async () => {
    let finish: (failure: string) => void = () => {};
    answers.save_connection = () => new Promise((_resolve, reject) => (finish = reject));
    const { user, onClose } = open({ editConfig: connectionRecord('c1', { name: 'Prod' }) });
    await user.click(saveButton());
    expect(saveButton().disabled).toBe(true);
    expect(button('Close').hasAttribute('disabled')).toBe(true);
    await user.keyboard('{Escape}');
    expect(onClose).not.toHaveBeenCalled();

    await act(async () => finish('Failed to write /home/u/.morvex/connections.json: disk full'));
    expect(formError()).toBe("Couldn't save the connection: Failed to write /home/u/.morvex/connections.json: disk full");
    expect(field('Connection Name').value).toBe('Prod');
    expect(saveButton().disabled).toBe(false);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('couples the two security switches', async () => {
    const { user } = open({ editConfig: connectionRecord('c1', { name: 'Prod', ssl: true, trust_server_cert: true }) });
    await user.click(section('security')!);
    const trust = () => screen.getByRole('checkbox', { name: 'Trust server certificate' }) as HTMLInputElement;
    expect(trust().checked).toBe(true);
    await user.click(screen.getByRole('checkbox', { name: 'SSL / TLS' }));
    expect(trust()).toMatchObject({ checked: false, disabled: true });
    await user.click(saveButton());
    expect(sent('save_connection')[0]).toMatchObject({ ssl: false, trust_server_cert: false });
  });

  it('turns the tunnel on from the SSH section heading', async () => {
    const { user } = open({ editConfig: connectionRecord('c1', { name: 'Prod' }) });
    await user.click(section('ssh')!);
    const toggle = screen.getByRole('checkbox', { name: 'Use an SSH tunnel' });
    expect(toggle.closest('label')?.textContent).toBe('Disabled');
    await user.click(toggle);
    expect(toggle.closest('label')?.textContent).toBe('Enabled');
    await user.click(saveButton());
    expect(activeSection()).toBe('ssh');
    expect(sent('save_connection')).toEqual([]);
    expect(within(section('ssh')!).getByTitle(/validation error/)).toBeTruthy();
  });

  it('offers folder names in use, and Escape closes only the list', async () => {
    connectionStore.setState({ connections: [connectionRecord('a', { group: 'Production' }), connectionRecord('b', { group: 'Dev' })] });
    localStorage.setItem('morvex-empty-folders', JSON.stringify(['Archive', 'production']));
    const { user, onClose } = open();
    const folders = () => Array.from(document.querySelectorAll('.group-suggestion-item'), (item) => item.textContent);
    await user.click(field('Folder (optional)'));
    expect(folders()).toEqual(['Archive', 'Dev', 'Production']);
    await user.type(field('Folder (optional)'), 'De');
    expect(folders()).toEqual(['Dev']);
    await user.keyboard('{Escape}');
    expect(folders()).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();

    await user.clear(field('Folder (optional)'));
    await user.click(screen.getByRole('option', { name: 'Archive' }));
    expect(field('Folder (optional)').value).toBe('Archive');
    expect(document.activeElement).toBe(field('Folder (optional)'));
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
