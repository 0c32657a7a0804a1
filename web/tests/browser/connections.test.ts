// Saved connections driven through the page's connection store against the real backend: SQLite
// files made with the sqlite3 tool, a PostgreSQL port nobody listens on, and the two SSH questions
// shown by the page's own dialogs. What reaches the backend is read from the page's own requests.
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { connectErrorMessage, rewordConnectionError } from '../../src/lib/connectionErrors';
import type { ConnectionConfig } from '../../src/lib/records';
import { sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { useBrowserSuite } from './harness';
import { recordCommands } from './pageCommands';
import { openTabs, startPage, storedOpenTabs, tabBar, tabRecord } from './pageStores';
import { closedPort, useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1000, height: 700 });

const scratch = useScratchDirectory();

type Outcome = { ok: true } | { failure: { message: string } | string };

type StoreAction = 'addConnection' | 'connectTo' | 'disconnectFrom' | 'removeConnection';

/** Runs one store action in the page; a failure comes back as the value it failed with. */
function storeAction(page: Page, action: StoreAction, argument: unknown): Promise<Outcome> {
  return page.evaluate(
    async ({ action, argument }) => {
      const store = window.__morvexStores!.connectionStore.getState();
      try {
        await (store[action] as (value: unknown) => Promise<void>)(argument);
        return { ok: true as const };
      } catch (failure) {
        return { failure: failure instanceof Error ? { message: failure.message } : String(failure) };
      }
    },
    { action, argument },
  );
}

function connectionState(page: Page) {
  return page.evaluate(() => {
    const { connections, activeConnections, error } = window.__morvexStores!.connectionStore.getState();
    return { ids: connections.map((saved) => saved.id), active: [...activeConnections], error };
  });
}

/** A query through the page's command bridge, answering the rows or the backend's error text. */
function pageQuery(page: Page, connectionId: string, sql: string): Promise<unknown> {
  return page.evaluate(
    ({ connectionId, sql }) =>
      window.__MORVEX_SHELL__!.invoke('execute_query', { request: { connection_id: connectionId, database: '', sql } }).then(
        (result) => (result as { rows: unknown[] }).rows,
        (failure: unknown) => String(failure),
      ),
    { connectionId, sql },
  );
}

/** The text a dialog shows, one entry per line, blank lines between blocks left out. */
async function shownLines(dialog: Locator): Promise<string[]> {
  return (await dialog.innerText()).split('\n').filter((line) => line.trim() !== '');
}

describe('a saved SQLite connection', () => {
  it('is loaded back after a reload, opens on its file, answers a query, and closes', async () => {
    const { page } = world;
    const file = scratch.sqliteFile('shop.db', "CREATE TABLE items (name TEXT); INSERT INTO items VALUES ('apple'), ('pear');");
    const shop = sqliteConnectionRecord('shop', 'Shop file', { database: file, color: '#a6e3a1' });
    await startPage(page);
    expect(await storeAction(page, 'addConnection', shop)).toEqual({ ok: true });

    await page.reload();
    await page.waitForFunction(() => window.__morvexStores!.connectionStore.getState().connectionsLoaded);
    const loaded = await page.evaluate(() => window.__morvexStores!.connectionStore.getState().connections);
    expect(loaded).toHaveLength(1);
    expect(loaded[0]).toMatchObject(shop);

    expect(await storeAction(page, 'connectTo', loaded[0])).toEqual({ ok: true });
    expect(await connectionState(page)).toEqual({ ids: ['shop'], active: ['shop'], error: null });
    expect(await pageQuery(page, 'shop', 'SELECT name FROM items ORDER BY name')).toEqual([['apple'], ['pear']]);

    expect(await storeAction(page, 'disconnectFrom', 'shop')).toEqual({ ok: true });
    expect(await connectionState(page)).toEqual({ ids: ['shop'], active: [], error: null });
    expect(await pageQuery(page, 'shop', 'SELECT 1')).toBe("Connection 'shop' not found");
  });

  it('once removed, is closed, gone after a reload, and takes its tabs with it', async () => {
    const { page } = world;
    const keep = sqliteConnectionRecord('keep', 'Kept', { database: scratch.sqliteFile('keep.db', 'CREATE TABLE t (x);') });
    const drop = sqliteConnectionRecord('drop', 'Dropped', { database: scratch.sqliteFile('drop.db', 'CREATE TABLE t (x);') });
    await startPage(page);
    for (const saved of [keep, drop]) expect(await storeAction(page, 'addConnection', saved)).toEqual({ ok: true });
    expect(await storeAction(page, 'connectTo', drop)).toEqual({ ok: true });
    await openTabs(
      page,
      [
        tabRecord('keep:main:main:t', 'kept.t', { connectionId: 'keep' }),
        tabRecord('drop:main:main:t', 'dropped.t', { connectionId: 'drop' }),
        tabRecord('query:keep:main:1', 'Query - main', { connectionId: 'keep', type: 'query', schema: '' }),
        tabRecord('query:drop:main:1', 'Query - other', { connectionId: 'drop', type: 'query', schema: '' }),
      ],
      'drop:main:main:t',
    );

    expect(await storeAction(page, 'removeConnection', 'drop')).toEqual({ ok: true });
    expect(await connectionState(page)).toEqual({ ids: ['keep'], active: [], error: null });
    expect(await tabBar(page)).toEqual({ titles: ['kept.t', 'Query - main'], active: 'kept.t' });
    expect(await pageQuery(page, 'drop', 'SELECT 1')).toBe("Connection 'drop' not found");

    await expect
      .poll(async () => ((await storedOpenTabs(page)) as { tabs: { id: string }[] }).tabs.map((tab) => tab.id))
      .toEqual(['keep:main:main:t', 'query:keep:main:1']);
    await page.reload();
    await page.waitForFunction(() => window.__morvexStores!.connectionStore.getState().connectionsLoaded);
    expect((await connectionState(page)).ids).toEqual(['keep']);
    expect(await tabBar(page)).toEqual({ titles: ['kept.t', 'Query - main'], active: 'kept.t' });
  });
});

describe('a failed connect', () => {
  it.each([
    [
      'a SQLite path in a missing directory',
      async () => sqliteConnectionRecord('lost', 'Lost file', { database: join(scratch.path, 'no-such-dir', 'shop.db') }),
      (config: ConnectionConfig) => `Failed to open SQLite database at ${config.database}: unable to open database file`,
    ],
    [
      'a PostgreSQL server port nobody listens on',
      async () =>
        sqliteConnectionRecord('pg', 'Local server', {
          db_type: 'postgres',
          host: '127.0.0.1',
          port: await closedPort(),
          user: 'morvex',
          database: 'postgres',
        }),
      () => 'error communicating with database: Connection refused',
    ],
  ])("to %s fails with the backend's words, leaves nothing open and is shown as such", async (_case, makeConfig, backendText) => {
    const { page } = world;
    const config = await makeConfig();
    await startPage(page);
    const outcome = await storeAction(page, 'connectTo', config);
    const text = backendText(config);
    expect(outcome).toEqual({ failure: text });
    expect(await connectionState(page)).toEqual({ ids: [], active: [], error: text });
    expect(await pageQuery(page, config.id, 'SELECT 1')).toBe(`Connection '${config.id}' not found`);

    const failure = (outcome as { failure: string }).failure;
    expect(rewordConnectionError(failure, config)).toBe(text);
    expect(connectErrorMessage(failure, config)).toBe(`Couldn't connect to "${config.name}". ${text}`);
  });
});

describe('the SSH password question', () => {
  it('asks with the connection and login named; Cancel sends nothing, Continue sends the typed password once', async () => {
    const { page } = world;
    const tunnelled = sqliteConnectionRecord('tunnelled', 'Behind the bastion', {
      db_type: 'postgres',
      host: 'db.internal',
      port: 5432,
      user: 'app',
      database: 'shop',
      ssh_enabled: true,
      ssh_host: '127.0.0.1',
      ssh_port: await closedPort(),
      ssh_user: 'deploy',
      ssh_auth_method: 'password',
      ssh_prompt_passphrase: true,
    });
    await startPage(page);
    expect(await storeAction(page, 'addConnection', tunnelled)).toEqual({ ok: true });
    const sent = recordCommands(page);
    const startConnect = () =>
      page.evaluate((config) => {
        const outcome = window
          .__morvexStores!.connectionStore.getState()
          .connectTo(config)
          .then(
            () => 'connected',
            (failure: unknown) => (failure instanceof Error ? `Error: ${failure.message}` : `text: ${String(failure)}`),
          );
        (window as unknown as { connectOutcome: Promise<string> }).connectOutcome = outcome;
      }, tunnelled);
    const connectOutcome = () => page.evaluate(() => (window as unknown as { connectOutcome: Promise<string> }).connectOutcome);

    await startConnect();
    const prompt = page.getByRole('dialog', { name: 'SSH password' });
    await prompt.waitFor();
    expect(await shownLines(prompt)).toEqual([
      'SSH password',
      "Enter the SSH password for this connection's tunnel. It is not saved.",
      'Connection',
      'Behind the bastion',
      'SSH login',
      'deploy@127.0.0.1',
      'Cancel',
      'Continue',
    ]);
    const input = prompt.getByLabel('SSH password');
    expect(await input.getAttribute('placeholder')).toBe('Password');
    await expect.poll(() => input.evaluate((element) => element === document.activeElement)).toBe(true);
    await prompt.getByRole('button', { name: 'Cancel' }).last().click();
    expect(await connectOutcome()).toBe('Error: Passphrase prompt cancelled');
    await prompt.waitFor({ state: 'detached' });
    expect(sent).toEqual([]);
    expect(await connectionState(page)).toEqual({ ids: ['tunnelled'], active: [], error: 'Passphrase prompt cancelled' });

    // Asked again at the next connect; this time the typed password goes out with this one call only.
    await startConnect();
    await input.fill('s3cret');
    await input.press('Enter');
    // Nobody listens on the tunnel's port, so the connect fails at once with the tunnel's own text.
    const refusal = `SSH connect to 127.0.0.1:${tunnelled.ssh_port} failed`;
    expect(await connectOutcome()).toBe(`text: ${refusal}`);
    expect(sent).toEqual([{ command: 'connect', args: { config: { ...tunnelled, ssh_password: 's3cret', ssh_prompt_passphrase: false } } }]);
    expect(rewordConnectionError(refusal, tunnelled)).toBe(`SSH tunnel failed for 127.0.0.1: ${refusal}`);
    const stored = await page.evaluate(() => window.__morvexStores!.connectionStore.getState().connections[0]);
    expect(stored).toMatchObject({ ssh_password: '', ssh_prompt_passphrase: true });
  });
});

describe('the changed host key question', () => {
  const mismatch = {
    host: 'bastion.example',
    port: 2222,
    fingerprint: 'SHA256:7a8ZqkT3mC2l0n4ZrS0cVq5y6l7m8n9o0p1q2r3s4t5',
    knownHostsPath: '/home/user/.morvex/known_hosts',
  };

  // The backend has no SSH tunnels yet, so the question is put where the host-key flow puts it.
  async function ask(page: Page, connectionName: string) {
    await page.evaluate(
      ({ connectionName, info }) => {
        const answers: boolean[] = [];
        (window as unknown as { hostKeyAnswers: boolean[] }).hostKeyAnswers = answers;
        const { connectionStore } = window.__morvexStores!;
        connectionStore.setState({
          pendingHostKeyMismatch: {
            connectionName,
            info,
            resolve: (accepted: boolean) => {
              connectionStore.setState({ pendingHostKeyMismatch: null });
              answers.push(accepted);
            },
          },
        });
      },
      { connectionName, info: mismatch },
    );
    const dialog = page.getByRole('alertdialog', { name: 'SSH host key changed' });
    await dialog.waitFor();
    return dialog;
  }
  const answers = (page: Page) => page.evaluate(() => (window as unknown as { hostKeyAnswers: boolean[] }).hostKeyAnswers);

  it('names the server, the new key and the record file, and starts on Cancel', async () => {
    const { page } = world;
    await startPage(page);
    const dialog = await ask(page, 'Behind the bastion');
    expect(await shownLines(dialog)).toEqual([
      'SSH host key changed',
      'The SSH server bastion.example:2222 presented a different host key than the one Morvex recorded last time. ' +
        "This can happen after a legitimate key rotation, but it's also what an active man-in-the-middle attack " +
        'looks like — only continue if you recognise the new fingerprint.',
      'Connection',
      'Behind the bastion',
      'New fingerprint',
      mismatch.fingerprint,
      'Recorded in',
      mismatch.knownHostsPath,
      'Cancel',
      'Forget & retry',
    ]);
    expect(await dialog.locator('strong').textContent()).toBe('bastion.example:2222');
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Cancel');
  });

  it.each([
    ['Escape', false, (page: Page) => page.keyboard.press('Escape')],
    ['Cancel', false, (page: Page) => page.locator('.host-mismatch-prompt__footer').getByRole('button', { name: 'Cancel' }).click()],
    ['the close button', false, (page: Page) => page.locator('.host-mismatch-prompt__close').click()],
    ['"Forget & retry"', true, (page: Page) => page.getByRole('button', { name: 'Forget & retry' }).click()],
  ])('%s answers %s, once, and the dialog goes', async (_way, accepted, answer) => {
    const { page } = world;
    await startPage(page);
    const dialog = await ask(page, '');
    expect(await dialog.locator('.host-mismatch-prompt__meta dd').first().textContent()).toBe('(unnamed)');
    await answer(page);
    await dialog.waitFor({ state: 'detached' });
    expect(await answers(page)).toEqual([accepted]);
  });
});
