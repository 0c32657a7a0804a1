// The connection dialog against the real backend: a SQLite connection tested (on a missing and on a
// real file) and saved from the welcome screen, edited, duplicated and deleted through the kit bench,
// the validation messages with the jump to the first faulty section, what a change of database kind
// does to the form, and the SSH section: its config import when the lookup cannot read the file, and
// the password asked for at each test.
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { rewordConnectionError } from '../../src/lib/connectionErrors';
import type { ConnectionConfig } from '../../src/lib/records';
import { connectionRecord, sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { useBrowserSuite } from './harness';
import { recordCommands } from './pageCommands';
import { buildKitBench, type KitBench } from './kitFixture';
import { startPage } from './pageStores';
import { closedPort, useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1100, height: 760 });

const scratch = useScratchDirectory();
const sqliteFile = (name: string) => scratch.sqliteFile(name, 'CREATE TABLE items (name TEXT);');

/** The backend's own failure text for a command, to compare what the dialog shows against. */
function backendFailure(command: string, args: Record<string, unknown>): Promise<string> {
  return world.suite.invoke(command, args).then(
    (answer) => {
      throw new Error(`${command} answered ${JSON.stringify(answer)} instead of failing`);
    },
    (text: string) => text,
  );
}

const savedInBackend = () => world.suite.invoke('load_connections') as Promise<ConnectionConfig[]>;
const savedInPage = (page: Page) => page.evaluate(() => window.__morvexStores!.connectionStore.getState().connections);
const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/** The element's text, or null when it is not there now. */
async function shownText(element: Locator): Promise<string | null> {
  return (await element.count()) === 0 ? null : element.textContent();
}

/** The dialog as a user reaches it: by its labels, buttons and sections. */
function dialogOf(page: Page) {
  const root = page.getByTestId('connection-dialog');
  const field = (label: string) => root.getByLabel(label, { exact: true });
  const button = (name: string) => root.getByRole('button', { name, exact: true });
  const openSection = (id: string) => root.locator(`.connection-nav-item[data-section="${id}"]`).click();
  const fill = async (label: string, value: string) => {
    await field(label).fill(value);
    await field(label).blur();
  };
  return {
    root,
    field,
    button,
    title: () => root.locator('.dialog-header h2').textContent(),
    saveLabel: () => root.locator('.dialog-footer-right .btn-primary').textContent(),
    testLabel: () => root.locator('.btn-test-conn').textContent(),
    pill: () => shownText(root.locator('.connection-test-status')),
    formError: () => shownText(root.locator('.connection-form-error')),
    async chooseKind(label: string) {
      await root.locator('.db-dropdown-trigger').click();
      await root.getByRole('menuitemradio', { name: label, exact: true }).click();
    },
    openSection,
    fill,
    /** Types the user in its own section, then comes back to General, where the kind is chosen. */
    async fillUser(value: string) {
      await openSection('authentication');
      await fill('Username', value);
      await openSection('general');
    },
    /** The active section, the error lines of its fields by label, and the section list's badges. */
    errors: () =>
      page.evaluate(() => {
        const dialog = document.querySelector('[data-testid="connection-dialog"]')!;
        const shown = Array.from(dialog.querySelectorAll('.connection-dialog-content .field-error'), (line) => {
          const label = line.closest('.form-group')!.querySelector('label, .form-label')!;
          return [label.textContent, line.textContent];
        });
        const badges = Array.from(dialog.querySelectorAll('.connection-nav-item'), (item) => {
          const badge = item.querySelector('.connection-nav-item__error');
          return badge && [item.getAttribute('data-section'), `${badge.textContent} (${badge.getAttribute('title')})`];
        }).filter((entry) => entry !== null);
        return {
          section: dialog.querySelector('.connection-nav-item--active')!.getAttribute('data-section'),
          shown: Object.fromEntries(shown),
          badges: Object.fromEntries(badges),
        };
      }),
    /** The label of the focused input, when the focus is inside the dialog. */
    focused: () =>
      page.evaluate(() => {
        const active = document.activeElement as HTMLInputElement | null;
        if (!active?.closest('[data-testid="connection-dialog"]')) return null;
        return active.labels?.[0]?.textContent ?? active.getAttribute('aria-label') ?? active.tagName;
      }),
  };
}

type ConnectionDialogDriver = ReturnType<typeof dialogOf>;

async function openNewConnection(page: Page): Promise<ConnectionDialogDriver> {
  await page.getByRole('button', { name: 'New Connection', exact: true }).click();
  const dialog = dialogOf(page);
  await dialog.root.waitFor();
  return dialog;
}

describe('a new SQLite connection from the welcome screen', () => {
  it('fails its test on a missing file, passes on a chosen real one, saves, and is loaded back after a reload', async () => {
    const { page } = world;
    const file = sqliteFile('shop.db');
    const missing = join(scratch.path, '404', 'shop.db');
    await startPage(page);
    const dialog = await openNewConnection(page);
    expect(await dialog.title()).toBe('New Connection');
    await expect.poll(dialog.focused).toBe('Connection Name');

    await dialog.chooseKind('SQLite');
    await dialog.fill('Connection Name', '  Shop file  ');
    await dialog.fill('Folder (optional)', '  Local  ');
    await dialog.root.getByRole('button', { name: 'Use colour #a6e3a1' }).click();
    await dialog.fill('Database File Path', missing);
    await dialog.button('Test Connection').click();
    await expect.poll(dialog.pill).toBe('Failed');
    const tested = sqliteConnectionRecord('probe', 'Shop file', { database: missing });
    const backendText = await backendFailure('test_connection', { config: tested });
    expect(backendText).toContain(missing);
    expect(await dialog.formError()).toBe(rewordConnectionError(backendText, tested));
    expect([await dialog.testLabel(), await dialog.saveLabel()]).toEqual(['Test again', 'Save Anyway']);
    expect(await dialog.field('Connection Name').inputValue()).toBe('Shop file');

    // A chosen file is a change of the form: the failed outcome goes with it.
    await world.suite.control('/test/dialog-answers', [file]);
    await dialog.button('Browse…').click();
    await expect.poll(() => dialog.field('Database File Path').inputValue()).toBe(file);
    expect(await world.suite.shellCalls()).toContainEqual({
      operation: 'dialog.open',
      args: expect.objectContaining({ title: 'Select SQLite database file' }),
    });
    expect([await dialog.pill(), await dialog.formError(), await dialog.saveLabel()]).toEqual([null, null, 'Save']);

    await dialog.button('Test Connection').click();
    await expect.poll(dialog.pill).toBe('Connected');
    expect(await dialog.testLabel()).toBe('Test again');
    // A test neither saves nor opens anything.
    expect(await savedInBackend()).toEqual([]);
    expect(await page.evaluate(() => [...window.__morvexStores!.connectionStore.getState().activeConnections])).toEqual([]);

    await dialog.button('Save').click();
    await dialog.root.waitFor({ state: 'detached' });
    const [saved] = await savedInPage(page);
    expect(saved).toMatchObject({
      name: 'Shop file',
      db_type: 'sqlite',
      host: '',
      port: 0,
      user: '',
      database: file,
      group: 'Local',
      color: '#a6e3a1',
      ssh_enabled: false,
    });
    expect(saved.id).toMatch(uuid);
    expect(await savedInBackend()).toEqual([saved]);

    await page.reload();
    await page.waitForFunction(() => window.__morvexStores!.connectionStore.getState().connectionsLoaded);
    expect(await savedInPage(page)).toEqual([saved]);
  });
});

describe('edit, duplicate and delete of a saved connection', () => {
  let bench: KitBench;
  beforeAll(async () => {
    bench = await buildKitBench(world.suite.origin);
  });
  afterAll(async () => {
    await bench?.remove();
  });

  async function openBench(page: Page, saved: ConnectionConfig[]) {
    for (const config of saved) await world.suite.invoke('save_connection', { config });
    await bench.open(page);
    await page.evaluate(() => window.__morvexStores!.connectionStore.getState().loadConnections());
    return savedInPage(page);
  }
  async function openDialog(page: Page, config: ConnectionConfig, duplicate?: boolean) {
    await page.evaluate(({ config, duplicate }) => window.__kit!.openConnectionDialog(config, duplicate), {
      config,
      duplicate,
    });
    const dialog = dialogOf(page);
    await dialog.root.waitFor();
    return dialog;
  }
  const closed = async (page: Page) => {
    await dialogOf(page).root.waitFor({ state: 'detached' });
    return page.evaluate(() => window.__kit!.log.filter((entry) => entry === 'connection dialog closed').length);
  };

  it('replaces the record on an edit, adds a " (copy)" with its own id on a duplicate, and deletes through the store', async () => {
    const { page } = world;
    const original = sqliteConnectionRecord('prod', 'Prod', { database: sqliteFile('prod.db'), group: 'Team', color: '#cba6f7' });
    const [loaded] = await openBench(page, [original]);

    let dialog = await openDialog(page, loaded);
    expect([await dialog.title(), await dialog.saveLabel()]).toEqual(['Edit Connection', 'Save Changes']);
    expect(await dialog.field('Connection Name').inputValue()).toBe('Prod');
    expect(await dialog.field('Database File Path').inputValue()).toBe(original.database);
    // Kept under its own name: the record does not collide with itself.
    await dialog.fill('Folder (optional)', 'Ops');
    await dialog.button('Save Changes').click();
    expect(await closed(page)).toBe(1);
    const edited = { ...original, group: 'Ops' };
    expect(await savedInBackend()).toEqual([edited]);
    expect(await savedInPage(page)).toEqual([edited]);

    dialog = await openDialog(page, edited, true);
    expect([await dialog.title(), await dialog.saveLabel()]).toEqual(['Duplicate Connection', 'Save']);
    expect(await dialog.field('Connection Name').inputValue()).toBe('Prod (copy)');
    await dialog.button('Save').click();
    expect(await closed(page)).toBe(2);
    const [kept, copy] = await savedInBackend();
    expect(kept).toEqual(edited);
    expect(copy).toEqual({ ...edited, id: copy.id, name: 'Prod (copy)' });
    expect(copy.id).toMatch(uuid);
    expect(await savedInPage(page)).toEqual([kept, copy]);

    await page.evaluate((id) => window.__morvexStores!.connectionStore.getState().removeConnection(id), copy.id);
    expect(await savedInBackend()).toEqual([edited]);
    expect(await savedInPage(page)).toEqual([edited]);
  });

  it('keeps the dialog open with the reason when an edit of an open connection saves but cannot reconnect', async () => {
    const { page } = world;
    const original = sqliteConnectionRecord('open', 'Open file', { database: sqliteFile('open.db') });
    const [loaded] = await openBench(page, [original]);
    await page.evaluate((config) => window.__morvexStores!.connectionStore.getState().connectTo(config), loaded);

    const dialog = await openDialog(page, loaded);
    const moved = join(scratch.path, '404', 'open.db');
    await dialog.fill('Database File Path', moved);
    await dialog.button('Save Changes').click();
    const reconnectText = await backendFailure('test_connection', { config: { ...original, database: moved } });
    await expect.poll(dialog.formError).toBe(`Couldn't save the connection: Saved, but reconnecting failed: ${reconnectText}`);
    expect(await dialog.root.isVisible()).toBe(true);
    expect(await savedInBackend()).toEqual([{ ...original, database: moved }]);
    expect(await page.evaluate(() => [...window.__morvexStores!.connectionStore.getState().activeConnections])).toEqual([]);
  });
});

describe('validation', () => {
  type Dialog = ConnectionDialogDriver;
  const openTunnel = async (dialog: Dialog) => {
    await dialog.fill('Connection Name', 'Tunnelled');
    await dialog.openSection('ssh');
    await dialog.field('Use an SSH tunnel').check();
  };
  const cases: {
    name: string;
    saved?: ConnectionConfig[];
    fill(dialog: Dialog): Promise<void>;
    press: 'Save' | 'Test Connection';
    section: string;
    shown: Record<string, string>;
    badges: Record<string, string>;
  }[] = [
    {
      name: 'a SQLite record without a name or a file',
      fill: (dialog) => dialog.chooseKind('SQLite'),
      press: 'Save',
      section: 'general',
      shown: {
        'Connection Name': 'Connection name is required.',
        'Database File Path': 'Database file path is required.',
      },
      badges: { general: '2 (2 validation errors)' },
    },
    {
      name: 'a server with a blank inside its host, a port out of range and no user',
      fill: async (dialog) => {
        await dialog.fill('Connection Name', 'Orders');
        await dialog.fill('Host', 'db host');
        await dialog.fill('Port', '65536');
        await dialog.fillUser('');
      },
      press: 'Test Connection',
      section: 'general',
      shown: { Host: "Host can't contain spaces.", Port: 'Port must be a whole number from 1 to 65535.' },
      badges: { general: '2 (2 validation errors)', authentication: '1 (1 validation error)' },
    },
    {
      name: 'a server whose only fault is the missing user',
      fill: async (dialog) => {
        await dialog.fill('Connection Name', 'Orders');
        await dialog.fillUser('   ');
      },
      press: 'Save',
      section: 'authentication',
      shown: { Username: 'Username is required.' },
      badges: { authentication: '1 (1 validation error)' },
    },
    {
      name: 'a Cassandra record without a host or user and a port that is no number',
      fill: async (dialog) => {
        await dialog.chooseKind('Cassandra / ScyllaDB');
        await dialog.fill('Connection Name', 'Ring');
        await dialog.fill('Host', '');
        await dialog.fill('Port', '90a2');
        await dialog.fillUser('');
      },
      press: 'Save',
      section: 'general',
      shown: { Host: 'Host is required.', Port: 'Port must be a whole number from 1 to 65535.' },
      badges: { general: '2 (2 validation errors)' },
    },
    {
      name: 'a password tunnel with nothing filled in and port 0',
      fill: async (dialog) => {
        await openTunnel(dialog);
        await dialog.fill('Port', '0');
        await dialog.openSection('general');
      },
      press: 'Save',
      section: 'ssh',
      shown: {
        'Tunnel host': 'SSH host is required.',
        Port: 'SSH port must be a whole number from 1 to 65535.',
        'SSH username': 'SSH username is required.',
        Password: 'SSH password is required.',
      },
      badges: { ssh: '4 (4 validation errors)' },
    },
    {
      name: 'an identity-file tunnel with a blank inside its host and no file',
      fill: async (dialog) => {
        await openTunnel(dialog);
        await dialog.fill('Tunnel host', 'bastion host');
        await dialog.fill('SSH username', 'deploy');
        await dialog.root.getByRole('radio', { name: 'Identity file' }).click();
      },
      press: 'Test Connection',
      section: 'ssh',
      shown: { 'Tunnel host': "SSH host can't contain spaces.", 'Identity file': 'Identity file path is required.' },
      badges: { ssh: '2 (2 validation errors)' },
    },
    {
      name: "a saved connection's name in other letter case and with blanks around it",
      saved: [connectionRecord('taken', { name: 'Prod DB' })],
      fill: (dialog) => dialog.fill('Connection Name', '  prod db '),
      press: 'Save',
      section: 'general',
      shown: { 'Connection Name': 'A connection with this name already exists.' },
      badges: { general: '1 (1 validation error)' },
    },
  ];

  it.each(cases)('$name: shows the messages, jumps to the first faulty section and focuses its first field', async (entry) => {
    const { page } = world;
    for (const config of entry.saved ?? []) await world.suite.invoke('save_connection', { config });
    await startPage(page);
    const dialog = await openNewConnection(page);
    await entry.fill(dialog);
    const sent = recordCommands(page);
    await dialog.button(entry.press).click();

    await expect.poll(dialog.formError).toBe('Please fix the highlighted fields.');
    expect(await dialog.errors()).toEqual({ section: entry.section, shown: entry.shown, badges: entry.badges });
    await expect.poll(dialog.focused).toBe(Object.keys(entry.shown)[0]);
    expect(await dialog.pill()).toBeNull();
    expect(sent).toEqual([]);
    expect(await savedInBackend()).toEqual(entry.saved ?? []);
  });

  it('shows an error once its field is left, and drops it, its badge and the form error as soon as the input is fixed', async () => {
    const { page } = world;
    await startPage(page);
    const dialog = await openNewConnection(page);
    await dialog.chooseKind('SQLite');
    await dialog.field('Connection Name').focus();
    await dialog.field('Connection Name').blur();
    expect(await dialog.errors()).toEqual({
      section: 'general',
      shown: { 'Connection Name': 'Connection name is required.' },
      badges: {},
    });

    await dialog.fill('Connection Name', 'Shop');
    await dialog.button('Save').click();
    await expect.poll(dialog.formError).toBe('Please fix the highlighted fields.');
    expect(await dialog.errors()).toEqual({
      section: 'general',
      shown: { 'Database File Path': 'Database file path is required.' },
      badges: { general: '1 (1 validation error)' },
    });
    await dialog.field('Database File Path').fill(join(scratch.path, 'shop.db'));
    expect(await dialog.errors()).toEqual({ section: 'general', shown: {}, badges: {} });
    expect(await dialog.formError()).toBeNull();
  });
});

describe('changing the database kind', () => {
  /** What the form shows for the kind: the General fields, the user, the sections and the transport. */
  async function kindState(dialog: ConnectionDialogDriver) {
    const value = async (label: string) => ((await dialog.field(label).count()) === 0 ? null : dialog.field(label).inputValue());
    const sections = await dialog.root.locator('.connection-nav-item__label').allTextContents();
    const state = {
      kind: await dialog.root.locator('.db-dropdown-value').textContent(),
      host: await value('Host'),
      port: await value('Port'),
      database: await dialog.root.locator('.connection-section-fields > .form-group > label').last().textContent(),
      sections: sections.join(', '),
      user: null as string | null,
      security: null as string | null,
    };
    if (sections.includes('Authentication')) {
      await dialog.openSection('authentication');
      state.user = await value('Username');
      await dialog.openSection('security');
      state.security = await dialog.root
        .locator('.connection-section-card')
        .evaluate((card) => ['.connection-section-heading p', '.connection-section-fields'].map((part) => card.querySelector(part)!.textContent).join(': '));
      await dialog.openSection('general');
    }
    return state;
  }

  const servers = 'General, Authentication, Security, SSH Tunnel';
  const tls = 'TLS and certificates: Transport securitySSL / TLSTrust server certificate';
  const at = (host: string | null, port: string | null, user: string | null) => ({ host, port, user });

  it("puts in the kind's port always, its user only over a default one, and shows the sections the kind has", async () => {
    const { page } = world;
    const port = await closedPort();
    await startPage(page);
    const dialog = await openNewConnection(page);
    expect(await kindState(dialog)).toMatchObject({
      kind: 'PostgreSQL',
      ...at('localhost', '5432', 'postgres'),
      sections: servers,
      security: tls,
    });

    // A failed test's outcome goes with a kind change; a typed host stays.
    await dialog.fill('Connection Name', 'Orders');
    await dialog.fill('Host', '127.0.0.1');
    await dialog.fill('Port', String(port));
    await dialog.button('Test Connection').click();
    await expect.poll(dialog.pill).toBe('Failed');
    const tested = connectionRecord('probe', { name: 'Orders', host: '127.0.0.1', port, user: 'postgres', database: '' });
    expect(await dialog.formError()).toBe(rewordConnectionError(await backendFailure('test_connection', { config: tested }), tested));

    const steps: [string, (dialog: ConnectionDialogDriver) => Promise<void>, object][] = [
      ['MySQL', async () => {}, { kind: 'MySQL', ...at('127.0.0.1', '3306', 'root'), database: 'Database (optional)' }],
      ['PostgreSQL', async () => {}, { kind: 'PostgreSQL', ...at('127.0.0.1', '5432', 'postgres') }],
      ['PostgreSQL', (d) => d.fill('Port', '6543'), at('127.0.0.1', '5432', 'postgres')],
      ['MySQL', (d) => d.fillUser('admin'), at('127.0.0.1', '3306', 'admin')],
      [
        'Cassandra / ScyllaDB',
        async () => {},
        {
          ...at('127.0.0.1', '9042', 'admin'),
          database: 'Keyspace (optional)',
          sections: servers,
          security: "Driver-managed transport: TLS settings aren't available for Cassandra / ScyllaDB connections yet; the driver's default transport is used.",
        },
      ],
      ['Microsoft SQL Server', (d) => d.fillUser(''), { ...at('127.0.0.1', '1433', 'sa'), database: 'Database (optional)', security: tls }],
      ['SQLite', async () => {}, { ...at(null, null, null), database: 'Database File Path', sections: 'General', security: null }],
      ['TiDB', async () => {}, { ...at('localhost', '4000', 'root'), sections: servers, security: tls }],
      ['CockroachDB', (d) => d.fill('Host', 'db.internal'), at('db.internal', '26257', 'root')],
    ];
    for (const [kind, before, expected] of steps) {
      await before(dialog);
      await dialog.chooseKind(kind);
      expect(await kindState(dialog), `after choosing ${kind}`).toMatchObject({ kind, ...expected });
      expect([await dialog.pill(), await dialog.formError(), await dialog.testLabel()]).toEqual([null, null, 'Test Connection']);
    }
  });

  it('keeps "Trust server certificate" off and disabled while SSL is off', async () => {
    const { page } = world;
    await startPage(page);
    const dialog = await openNewConnection(page);
    await dialog.chooseKind('MariaDB');
    await dialog.openSection('security');
    const ssl = dialog.field('SSL / TLS');
    const trust = dialog.field('Trust server certificate');
    const switches = async () => [await ssl.isChecked(), await trust.isChecked(), await trust.isEnabled()];
    expect(await switches()).toEqual([false, false, false]);
    await ssl.check();
    await trust.check();
    expect(await switches()).toEqual([true, true, true]);
    await ssl.uncheck();
    expect(await switches()).toEqual([false, false, false]);
  });

  it('closes only the kind menu on Escape, with the focus back on its trigger', async () => {
    const { page } = world;
    await startPage(page);
    const dialog = await openNewConnection(page);
    await dialog.root.locator('.db-dropdown-trigger').click();
    await dialog.root.getByRole('menu', { name: 'Database type' }).waitFor();
    await page.keyboard.press('Escape');
    await dialog.root.getByRole('menu').waitFor({ state: 'detached' });
    expect(await dialog.root.isVisible()).toBe(true);
    expect(await dialog.focused()).toBe('Database Type');
  });
});

describe('the SSH tunnel section', () => {
  it('asks for an alias first, then shows the failed lookup as its error status and changes nothing', async () => {
    const { page } = world;
    const pageErrors: string[] = [];
    page.on('pageerror', (failure) => pageErrors.push(failure.message));
    await startPage(page);
    const dialog = await openNewConnection(page);
    await dialog.openSection('ssh');
    expect(await dialog.root.locator('.ssh-tunnel-section').textContent()).toBe(
      'Tunnel database traffic through an SSH bastion. Turn on the toggle in the heading to configure the host, port and authentication.',
    );
    await dialog.field('Use an SSH tunnel').check();
    expect(await dialog.root.locator('.connection-section-heading__action').textContent()).toBe('Enabled');

    const sent = recordCommands(page);
    const status = dialog.root.locator('.ssh-config-status, .ssh-config-hint');
    const statusLine = async () => ({
      text: await status.textContent(),
      role: await status.getAttribute('role'),
      kind: await status.getAttribute('class'),
    });
    await dialog.button('Import config').click();
    expect(await statusLine()).toEqual({
      text: 'Type a Host alias from ~/.ssh/config first, then import it.',
      role: 'status',
      kind: 'ssh-config-status ssh-config-status--info',
    });
    expect(sent).toEqual([]);

    // A directory where the host's ~/.ssh/config should be makes the lookup fail.
    const sshConfig = join(world.suite.home, '.ssh', 'config');
    mkdirSync(sshConfig, { recursive: true });
    await dialog.fill('Tunnel host', 'bastion');
    await dialog.button('Import config').click();
    const lookupText = await backendFailure('ssh_config_lookup', { alias: 'bastion' });
    rmSync(join(world.suite.home, '.ssh'), { recursive: true, force: true });
    expect(lookupText).toBe(`Failed to read ${sshConfig}: Is a directory`);
    await expect.poll(statusLine).toEqual({
      text: `Could not read ~/.ssh/config: ${lookupText}`,
      role: 'alert',
      kind: 'ssh-config-status ssh-config-status--error',
    });
    expect(sent).toEqual([{ command: 'ssh_config_lookup', args: { alias: 'bastion' } }]);
    expect([await dialog.field('Tunnel host').inputValue(), await dialog.field('Port').inputValue(), await dialog.field('SSH username').inputValue()]).toEqual([
      'bastion',
      '22',
      '',
    ]);

    // The status lives as long as the section: back on it, the alias hint shows instead.
    await dialog.openSection('general');
    await dialog.openSection('ssh');
    expect(await statusLine()).toEqual({
      text: 'Looks like an SSH config alias. Import config can fill host, user, port and identity file.',
      role: null,
      kind: 'ssh-config-hint',
    });
    expect(pageErrors).toEqual([]);
  });

  it('asks for a password at each test: Escape cancels only the question, Continue sends it with that test alone', async () => {
    const { page } = world;
    await startPage(page);
    const dialog = await openNewConnection(page);
    await dialog.fill('Connection Name', 'Behind the bastion');
    await dialog.openSection('ssh');
    await dialog.field('Use an SSH tunnel').check();
    await dialog.fill('Tunnel host', 'bastion.example');
    await dialog.fill('SSH username', 'deploy');
    await dialog.field('Ask for the SSH password when connecting').check();
    const sent = recordCommands(page);
    const prompt = page.getByRole('dialog', { name: 'SSH password' });

    await dialog.button('Test Connection').click();
    await prompt.waitFor();
    await page.keyboard.press('Escape');
    await prompt.waitFor({ state: 'detached' });
    await expect.poll(dialog.pill).toBe('Failed');
    expect(await dialog.formError()).toBe('Passphrase prompt cancelled');
    expect(await dialog.root.isVisible()).toBe(true);
    expect(sent).toEqual([]);

    await dialog.button('Test again').click();
    await prompt.getByLabel('SSH password').fill('s3cret');
    await prompt.getByLabel('SSH password').press('Enter');
    await expect.poll(() => sent.length).toBe(1);
    const { command, args } = sent[0];
    expect(command).toBe('test_connection');
    const config = (args as { config: ConnectionConfig }).config;
    expect(config).toMatchObject({
      ssh_enabled: true,
      ssh_host: 'bastion.example',
      ssh_password: 's3cret',
      ssh_prompt_passphrase: false,
    });
    await expect.poll(dialog.pill).toBe('Failed');
    const refusal = await backendFailure('test_connection', { config });
    expect(await dialog.formError()).toBe(rewordConnectionError(refusal, config));

    // The password was for that test only: the saved record asks again.
    await dialog.button('Save Anyway').click();
    await dialog.root.waitFor({ state: 'detached' });
    expect(await savedInBackend()).toEqual([expect.objectContaining({ ssh_password: '', ssh_prompt_passphrase: true, ssh_host: 'bastion.example' })]);
  });
});
