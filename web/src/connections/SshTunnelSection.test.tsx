// @vitest-environment jsdom
// The SSH tunnel section inside a small stand-in for the connection dialog's form state, against a
// stand-in for the shell's command bridge: the import statuses (a backend without the lookup command
// included), the warnings, the authentication controls and the identity-file dialog.
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { ConnectionConfig, SshConfigEntry } from '../lib/records';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import { prodBastionBlock } from '../../tests/fixtures/sshConfigEntry';
import type { MorvexShell } from '../lib/shell';

/** The bridge stand-in: every call made, what the lookup answers, and what the file dialog picks. */
const bridge = {
  calls: [] as { command: string; args: unknown }[],
  lookup: undefined as undefined | (() => Promise<unknown>),
  pick: (): Promise<string | null> => Promise.resolve(null),
};

let SshTunnelSection: typeof import('./SshTunnelSection').SshTunnelSection;

beforeAll(async () => {
  window.__MORVEX_SHELL__ = {
    invoke: (command: string, args: Record<string, unknown> = {}) => {
      bridge.calls.push({ command, args });
      if (command === 'ssh_config_lookup' && bridge.lookup) return bridge.lookup();
      return Promise.reject(`Command ${command} not found`);
    },
    dialog: { open: () => bridge.pick(), save: () => Promise.resolve(null) },
  } as unknown as MorvexShell;
  // The command client looks the shell up once when it loads, so the section is loaded only now.
  ({ SshTunnelSection } = await import('./SshTunnelSection'));
});

beforeEach(() => {
  bridge.calls = [];
  bridge.lookup = undefined;
  bridge.pick = () => Promise.resolve(null);
});

afterEach(cleanup);

const tunnelForm = connectionRecord('c1', { ssh_enabled: true });

interface Probe {
  form: ConnectionConfig;
  touched: (keyof ConnectionConfig)[];
  setShown: (shown: boolean) => void;
}

/** Holds the form as the dialog does (functional updates) and can unmount the section, as a section switch does. */
function mountSection(fields: Partial<ConnectionConfig> = {}, errors: Partial<Record<keyof ConnectionConfig, string>> = {}) {
  const probe = { touched: [] } as unknown as Probe;
  function Host() {
    const [form, setForm] = useState<ConnectionConfig>({ ...tunnelForm, ...fields });
    const [shown, setShown] = useState(true);
    probe.form = form;
    probe.setShown = setShown;
    if (!shown) return null;
    return (
      <SshTunnelSection
        form={form}
        updateField={(field, value) => setForm((current) => ({ ...current, [field]: value }))}
        touchField={(field) => probe.touched.push(field)}
        getFieldError={(field) => errors[field]}
      />
    );
  }
  render(<Host />);
  return probe;
}

const hostInput = () => screen.getByRole('textbox', { name: 'Tunnel host' }) as HTMLInputElement;
const importButton = () => screen.getByRole('button', { name: 'Import config' });
const statusLine = () => document.querySelector('.ssh-config-status');
const lookups = () => bridge.calls.filter((call) => call.command === 'ssh_config_lookup');

describe('SshTunnelSection import from the SSH configuration', () => {
  it.each<[string, string, (() => Promise<unknown>) | undefined, string, string]>([
    ['a backend without the lookup command', 'prod-bastion', undefined, 'error', 'Could not read ~/.ssh/config: Command ssh_config_lookup not found'],
    [
      'an unreadable configuration file',
      'prod-bastion',
      () => Promise.reject(new Error('Failed to read /home/me/.ssh/config: Permission denied')),
      'error',
      'Could not read ~/.ssh/config: Failed to read /home/me/.ssh/config: Permission denied',
    ],
    ['no matching block for an alias', '  prod-bastion ', () => Promise.resolve(null), 'info', 'No matching Host block for "prod-bastion" in ~/.ssh/config.'],
    [
      'no matching block for a direct host',
      '10.1.2.3',
      () => Promise.resolve(null),
      'info',
      '"10.1.2.3" looks like a direct host, so no SSH config entry was applied.',
    ],
    [
      'a block using ProxyJump',
      'prod-bastion',
      () => Promise.resolve({ ...prodBastionBlock, hasUnsupportedDirectives: true }),
      'warning',
      'Applied host, port, user, identity file. Note: this Host block uses ProxyJump / Match / Include — Morvex does not follow those, so the auto-fill may be incomplete.',
    ],
  ])('shows %s as its status', async (_, host, lookup, kind, message) => {
    bridge.lookup = lookup;
    mountSection({ ssh_host: host });
    await userEvent.click(importButton());
    await waitFor(() => expect(statusLine()?.textContent).toBe(message));
    expect(statusLine()?.className).toBe(`ssh-config-status ssh-config-status--${kind}`);
    expect(statusLine()?.getAttribute('role')).toBe(kind === 'error' ? 'alert' : 'status');
    expect(lookups().map((call) => call.args)).toEqual([{ alias: host.trim() }]);
  });

  it('asks nothing of the backend for an empty host', async () => {
    mountSection({ ssh_host: '   ' });
    await userEvent.click(importButton());
    expect(statusLine()?.textContent).toBe('Type a Host alias from ~/.ssh/config first, then import it.');
    expect(bridge.calls).toEqual([]);
  });

  it('fills the empty fields of an alias-only form and switches to the identity file', async () => {
    bridge.lookup = () => Promise.resolve(prodBastionBlock);
    const probe = mountSection({ ssh_host: 'prod-bastion', ssh_password: 'typed before' });
    await userEvent.click(importButton());
    await waitFor(() => expect(statusLine()?.textContent).toBe('Applied host, port, user, identity file from prod-bastion.'));
    expect(probe.form).toMatchObject({
      ssh_host: 'bastion.example.net',
      ssh_port: 2200,
      ssh_user: 'deploy',
      ssh_key_path: '~/.ssh/id_prod',
      ssh_auth_method: 'identityfile',
      ssh_password: 'typed before',
    });
    expect(hostInput().value).toBe('bastion.example.net');
    expect((screen.getByRole('textbox', { name: 'Port' }) as HTMLInputElement).value).toBe('2200');
    expect((screen.getByRole('textbox', { name: 'Identity file' }) as HTMLInputElement).value).toBe('~/.ssh/id_prod');
    expect(screen.getByRole('radio', { name: 'Identity file' }).getAttribute('aria-checked')).toBe('true');
  });

  it('shows the alias hint until an import, and forgets the status when the section is shown again', async () => {
    mountSection({ ssh_host: 'prod-bastion' });
    const hint = 'Looks like an SSH config alias. Import config can fill host, user, port and identity file.';
    expect(document.querySelector('.ssh-config-hint')?.textContent).toBe(hint);

    await userEvent.click(importButton());
    await waitFor(() => expect(statusLine()).not.toBeNull());
    expect(document.querySelector('.ssh-config-hint')).toBeNull();

    await userEvent.clear(hostInput());
    await userEvent.type(hostInput(), 'db.example.net');
    expect(statusLine()).not.toBeNull(); // typing does not clear the status; only the next import does
  });

  it('drops an answer that arrives after the section was switched away, and starts without a status', async () => {
    let answer!: (entry: SshConfigEntry) => void;
    bridge.lookup = () => new Promise((resolve) => (answer = resolve));
    const probe = mountSection({ ssh_host: 'prod-bastion' });
    await userEvent.click(importButton());
    act(() => probe.setShown(false));
    await act(async () => answer(prodBastionBlock));
    expect(probe.form.ssh_user).toBe('');

    act(() => probe.setShown(true));
    expect(statusLine()).toBeNull();
    expect(document.querySelector('.ssh-config-hint')).not.toBeNull();
  });
});

const warningsShown = () =>
  Array.from(document.querySelectorAll('.ssh-tunnel-warning'), (box) => `${box.getAttribute('data-warning')}:${box.getAttribute('role')}`);

describe('SshTunnelSection warnings', () => {
  it.each<[string, Partial<ConnectionConfig>, string[]]>([
    ['none for a plain tunnel', {}, []],
    ['the TLS hostname alert for PostgreSQL with SSL', { ssl: true }, ['tlsHostname:alert']],
    ['nothing when the certificate is trusted', { ssl: true, trust_server_cert: true }, []],
    ['the peers alert instead for Cassandra', { db_type: 'cassandra', ssl: true }, ['cassandraPeers:alert']],
    [
      'the saved-passphrase note last',
      { ssl: true, ssh_auth_method: 'identityfile', ssh_password: 'hunter2' },
      ['tlsHostname:alert', 'savedPassphrase:status'],
    ],
    ['none while the tunnel is off', { ssh_enabled: false, db_type: 'cassandra', ssl: true }, []],
  ])('%s', (_, fields, expected) => {
    mountSection(fields);
    expect(warningsShown()).toEqual(expected);
  });

  it('words each warning with its code and emphasis pieces', () => {
    mountSection({ ssl: true, ssh_auth_method: 'identityfile', ssh_password: 'hunter2' });
    const [tls, saved] = document.querySelectorAll('.ssh-tunnel-warning');
    expect(tls.querySelector('strong')?.textContent).toBe('SSL hostname verification will fail.');
    expect(tls.querySelector('p')?.textContent).toBe(
      "After tunneling, the driver connects to 127.0.0.1 — the server certificate's hostname won't match. Either turn on Trust server certificate in the Security section, or disable SSL.",
    );
    expect(tls.querySelector('code')?.textContent).toBe('127.0.0.1');
    expect(tls.querySelector('em')?.textContent).toBe('Trust server certificate');
    expect(saved.querySelector('strong')?.textContent).toBe('Passphrase will be saved to disk.');
    expect(saved.querySelector('p')?.textContent).toBe('Morvex stores connection details in plain text. Enable Ask when connecting to avoid saving it.');
  });

  it('hides the passphrase input and the saved-passphrase note once the passphrase is asked at connect', async () => {
    const probe = mountSection({ ssh_auth_method: 'identityfile', ssh_password: 'hunter2' });
    expect(document.getElementById('ssh-password')).not.toBeNull();
    await userEvent.click(screen.getByRole('checkbox', { name: 'Ask for the key passphrase when connecting' }));
    expect(probe.form.ssh_prompt_passphrase).toBe(true);
    expect(document.getElementById('ssh-password')).toBeNull();
    expect(warningsShown()).toEqual([]);
  });
});

describe('SshTunnelSection fields', () => {
  it('shows only the note while the tunnel is off', () => {
    mountSection({ ssh_enabled: false });
    expect(document.querySelector('.ssh-tunnel-section')?.textContent).toBe(
      'Tunnel database traffic through an SSH bastion. Turn on the toggle in the heading to configure the host, port and authentication.',
    );
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('shows the controls of the chosen method, moving the choice with the arrow keys', async () => {
    const probe = mountSection({ ssh_auth_method: undefined as unknown as ConnectionConfig['ssh_auth_method'] });
    const secretLabel = () => document.querySelector('label[for="ssh-password"]')?.textContent;
    expect(screen.getByRole('radio', { name: 'Password' }).getAttribute('aria-checked')).toBe('true');
    expect(secretLabel()).toBe('Password');
    expect((document.getElementById('ssh-password') as HTMLInputElement).type).toBe('password');
    expect(screen.queryByRole('textbox', { name: 'Identity file' })).toBeNull();

    await userEvent.click(screen.getByRole('radio', { name: 'Identity file' }));
    expect(probe.form.ssh_auth_method).toBe('identityfile');
    expect(secretLabel()).toBe('Key passphrase');
    expect(document.getElementById('ssh-password')?.getAttribute('placeholder')).toBe('(leave blank if key is unencrypted)');

    await userEvent.keyboard('{ArrowRight}');
    expect(probe.form.ssh_auth_method).toBe('agent');
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: 'SSH agent' }));
    expect(document.getElementById('ssh-password')).toBeNull();
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.getByText(/offer every identity loaded in your local ssh-agent/).textContent).toBe(
      'Morvex will offer every identity loaded in your local ssh-agent until one is accepted. No passphrase is read or stored.',
    );

    await userEvent.keyboard('{ArrowRight}');
    expect(probe.form.ssh_auth_method).toBe('password');
  });

  it.each<[string, () => Promise<string | null>, string]>([
    ['a chosen file', () => Promise.resolve('/home/me/.ssh/id_work'), '/home/me/.ssh/id_work'],
    ['a cancel', () => Promise.resolve(null), '~/.ssh/old'],
    ['a dialog failure', () => Promise.reject(new Error('no portal')), '~/.ssh/old'],
  ])('browsing for the identity file keeps the path of %s', async (_, pick, expected) => {
    bridge.pick = pick;
    const probe = mountSection({ ssh_auth_method: 'identityfile', ssh_key_path: '~/.ssh/old' });
    await userEvent.click(screen.getByRole('button', { name: 'Browse…' }));
    await waitFor(() => expect(probe.form.ssh_key_path).toBe(expected));
  });

  it('ties field errors to their inputs and reports each blur', async () => {
    const probe = mountSection(
      { ssh_auth_method: 'identityfile', ssh_port: Number.NaN },
      {
        ssh_host: 'SSH host is required.',
        ssh_port: 'SSH port must be a whole number from 1 to 65535.',
        ssh_user: 'SSH username is required.',
        ssh_key_path: 'Identity file path is required.',
        ssh_password: 'SSH password is required.',
      },
    );
    const inputs = [
      hostInput(),
      screen.getByRole('textbox', { name: 'Port' }),
      screen.getByRole('textbox', { name: 'SSH username' }),
      screen.getByRole('textbox', { name: 'Identity file' }),
      document.getElementById('ssh-password') as HTMLElement,
    ];
    expect(inputs.map((input) => input.getAttribute('aria-invalid'))).toEqual(['true', 'true', 'true', 'true', 'true']);
    expect(inputs.map((input) => document.getElementById(input.getAttribute('aria-describedby')!.split(' ')[0])?.textContent)).toEqual([
      'SSH host is required.',
      'SSH port must be a whole number from 1 to 65535.',
      'SSH username is required.',
      'Identity file path is required.',
      'SSH password is required.',
    ]);
    for (const input of inputs) {
      input.focus();
      input.blur();
    }
    expect(probe.touched).toEqual(['ssh_host', 'ssh_port', 'ssh_user', 'ssh_key_path', 'ssh_password']);
  });

  it('reports the typed port, keeping a text that is not a port on screen', async () => {
    const probe = mountSection();
    const port = screen.getByRole('textbox', { name: 'Port' }) as HTMLInputElement;
    expect(port.value).toBe('22');
    await userEvent.clear(port);
    await userEvent.type(port, '22x');
    expect(port.value).toBe('22x');
    expect(probe.form.ssh_port).toBeNaN();
    await userEvent.clear(port);
    await userEvent.type(port, ' 2222 ');
    expect(probe.form.ssh_port).toBe(2222);
  });
});
