// The backup and restore dialog and the dump and restore dialog in the built page against the real
// backend and the vendors' tools: a PostgreSQL database backed up in the plain and the custom format
// and restored (read back with psql), an SQLite file backed up and restored (read back with sqlite3),
// the shell's save and open dialogs answered by the test host; and a database copied into its
// namesake on the second PostgreSQL server, with the tools' log lines shown while the copy runs and
// the warning for a target that is not on this machine, and a copy that pg_restore finished only by
// ignoring errors shown as a warning, not a success.
import { randomBytes } from 'node:crypto';
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ConnectionConfig } from '../../src/lib/records';
import { connectionRecord, sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { writeSqliteFile } from '../fixtures/explorerCatalog';
import { useBrowserSuite } from './harness';
import { startPage } from './pageStores';
import { pgRequired, pgServer as pg, psql } from './pgServer';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1200, height: 900 });
const scratch = useScratchDirectory();

const tree = (page: Page) => page.getByRole('tree', { name: 'Connections' });
const row = (page: Page, name: string) => tree(page).getByRole('treeitem', { name, exact: true });

/** Saves the connections, starts the page and opens them. */
async function startConnected(page: Page, configs: ConnectionConfig[]): Promise<void> {
  for (const config of configs) await world.suite.invoke('save_connection', { config });
  await startPage(page);
  page.setDefaultTimeout(20_000);
  // With their passwords: the suites run without a keyring that could keep the saved ones.
  for (const config of configs) await page.evaluate((record) => window.__morvexStores!.connectionStore.getState().connectTo(record), config);
}

async function databaseMenuItem(page: Page, database: string, item: string): Promise<void> {
  await row(page, database).click({ button: 'right' });
  await page
    .getByRole('menu', { name: `${database} actions` })
    .getByRole('menuitem', { name: item, exact: true })
    .click();
}

async function chooseOption(page: Page, dialog: Locator, list: string, option: string): Promise<void> {
  await dialog.getByRole('button', { name: list, exact: true }).click();
  await page.getByRole('option', { name: option, exact: true }).click();
}

/** Browses with the host's dialog answering `path`, then starts the operation and waits for its outcome. */
async function run(dialog: Locator, browse: string, path: string, start: string): Promise<string> {
  await world.suite.control('/test/dialog-answers', [path]);
  await dialog.getByRole('button', { name: browse }).click();
  const field = dialog.getByRole('textbox', { name: start === 'Start Backup' ? 'Output file path' : 'Input file path' });
  await expect.poll(() => field.inputValue()).toBe(path);
  await dialog.getByRole('button', { name: start }).click();
  const outcome = dialog.locator('.br-banner--success, .br-banner--error');
  await outcome.waitFor({ timeout: 60_000 });
  return (await outcome.textContent()) ?? '';
}

const pgOracle = (database: string) => psql(database, 'SELECT id, name FROM items ORDER BY id');

describe.runIf(pg !== null || pgRequired)('backing up and restoring a PostgreSQL database', () => {
  const database = `morvex_backup_${randomBytes(6).toString('hex')}`;

  beforeAll(() => {
    if (!pg) throw new Error('no PostgreSQL test server: source the servers env file');
    psql(pg.database, `CREATE DATABASE ${database}`);
    psql(database, "CREATE TABLE items (id int PRIMARY KEY, name text); INSERT INTO items VALUES (1, 'one'), (2, 'two ''quoted''')");
  });

  afterAll(() => {
    if (pg) psql(pg.database, `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
  });

  it('backs up in the plain and the custom format and restores each', async () => {
    const { page } = world;
    await startConnected(page, [connectionRecord('pg', { name: 'Bakery', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database })]);
    await row(page, 'Bakery').click();
    await databaseMenuItem(page, database, 'Backup / Restore');
    const dialog = page.getByRole('dialog', { name: 'Backup & Restore' });
    const before = pgOracle(database);

    const plain = join(scratch.path, 'plain.sql');
    expect(await run(dialog, 'Browse for the output file', plain, 'Start Backup')).toBe(`Backup completeBackup completed: ${plain}`);
    const saveCall = (await world.suite.shellCalls()).find((call) => call.operation === 'dialog.save');
    expect(saveCall?.args).toMatchObject({ defaultPath: `${database}_backup.sql`, filters: [{ name: 'Plain SQL', extensions: ['sql'] }] });
    expect(execFileSync('grep', ['-c', 'CREATE TABLE public.items', plain], { encoding: 'utf8' }).trim()).toBe('1');

    // A plain dump holds no DROP statements: the restore needs the table gone.
    psql(database, 'DROP TABLE items');
    await dialog.getByRole('button', { name: 'Restore', exact: true }).click();
    expect(await run(dialog, 'Browse for the backup file', plain, 'Start Restore')).toBe('Restore completeRestore completed');
    expect(pgOracle(database)).toBe(before);

    await dialog.getByRole('button', { name: 'Backup', exact: true }).click();
    await chooseOption(page, dialog, 'Format', 'Custom (.dump)');
    const custom = join(scratch.path, 'custom.dump');
    expect(await run(dialog, 'Browse for the output file', custom, 'Start Backup')).toBe(`Backup completeBackup completed: ${custom}`);
    // Like psql's, pg_restore's run drops nothing: the restore needs the table gone.
    psql(database, 'DROP TABLE items');
    await dialog.getByRole('button', { name: 'Restore', exact: true }).click();
    expect(await dialog.getByText('Restoring will overwrite existing data in').textContent()).toBe(`Restoring will overwrite existing data in ${database}.`);
    expect(await run(dialog, 'Browse for the backup file', custom, 'Start Restore')).toBe('Restore completeRestore completed');
    expect(pgOracle(database)).toBe(before);
  }, 120_000);

  it('keeps its option lists shut while a backup runs', async () => {
    const { page } = world;
    await startConnected(page, [connectionRecord('pg', { name: 'Bakery', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database })]);
    await row(page, 'Bakery').click();
    await databaseMenuItem(page, database, 'Backup / Restore');
    const dialog = page.getByRole('dialog', { name: 'Backup & Restore' });
    await dialog.getByRole('textbox', { name: 'Output file path' }).fill(join(scratch.path, 'held.sql'));
    // pg_dump waits for the table while another session holds it.
    const holder = spawn(
      'psql',
      [
        '-X',
        '-h',
        pg!.host,
        '-p',
        String(pg!.port),
        '-U',
        pg!.user,
        '-d',
        database,
        '-c',
        'BEGIN; LOCK TABLE items IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(4); COMMIT;',
      ],
      {
        env: { ...process.env, PGPASSWORD: pg!.password },
        stdio: 'ignore',
      },
    );
    const held = new Promise((resolve) => holder.once('close', resolve));
    await expect
      .poll(() =>
        psql(
          database,
          "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE c.relname = 'items' AND l.mode = 'AccessExclusiveLock' AND l.granted",
        ),
      )
      .toBe('1');
    await dialog.getByRole('button', { name: 'Start Backup' }).click();
    await dialog.getByRole('button', { name: 'Backing up...' }).waitFor();
    for (const list of ['Format', 'Content']) {
      const button = dialog.getByRole('button', { name: list, exact: true });
      expect(await button.isDisabled(), list).toBe(true);
      await button.click({ force: true });
      expect(await button.getAttribute('aria-expanded'), list).toBe('false');
    }
    expect(await page.getByRole('option').count()).toBe(0);
    await held;
    await dialog.locator('.br-banner--success').waitFor({ timeout: 30_000 });
  }, 60_000);
});

describe('backing up and restoring an SQLite file', () => {
  it('copies the file out and back', async () => {
    const { page } = world;
    const file = writeSqliteFile(
      scratch.path,
      'shop.db',
      "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO items VALUES (1, 'one'), (2, 'two');",
    );
    const config = sqliteConnectionRecord('shop', 'Shop', { database: file });
    await world.suite.invoke('save_connection', { config });
    await startPage(page);
    page.setDefaultTimeout(20_000);
    await row(page, 'Shop').dblclick();
    await databaseMenuItem(page, 'main', 'Backup / Restore');
    const dialog = page.getByRole('dialog', { name: 'Backup & Restore' });
    const copy = join(scratch.path, 'copy.db');
    expect(await run(dialog, 'Browse for the output file', copy, 'Start Backup')).toBe(`Backup completeBackup completed: ${copy}`);
    const sqlite = (path: string) => execFileSync('sqlite3', [path, 'SELECT id, name FROM items ORDER BY id'], { encoding: 'utf8' });
    expect(sqlite(copy)).toBe('1|one\n2|two\n');
    execFileSync('sqlite3', [file, 'DELETE FROM items']);
    await dialog.getByRole('button', { name: 'Restore', exact: true }).click();
    expect(await run(dialog, 'Browse for the backup file', copy, 'Start Restore')).toBe('Restore completeRestore completed');
    expect(sqlite(file)).toBe('1|one\n2|two\n');
  }, 60_000);

  it('opens each option list 4 pixels below its button over what lies beneath, its chevron turned, one list at a time', async () => {
    const { page } = world;
    const file = writeSqliteFile(scratch.path, 'lists.db', 'CREATE TABLE items (id INTEGER PRIMARY KEY);');
    await world.suite.invoke('save_connection', { config: sqliteConnectionRecord('lists', 'Lists', { database: file }) });
    await startPage(page);
    await row(page, 'Lists').dblclick();
    await databaseMenuItem(page, 'main', 'Backup / Restore');
    const dialog = page.getByRole('dialog', { name: 'Backup & Restore' });
    const format = dialog.getByRole('button', { name: 'Format', exact: true });
    const content = dialog.getByRole('button', { name: 'Content', exact: true });
    const chevron = (button: typeof format) => button.locator('.br-select-chevron').evaluate((icon) => getComputedStyle(icon).transform);
    expect(await chevron(format)).toBe('none');

    await format.click();
    expect(await format.getAttribute('aria-expanded')).toBe('true');
    // Half a turn, once the turn has run.
    await expect.poll(() => chevron(format)).toMatch(/^matrix\(-1, [-0-9.e]+, [-0-9.e]+, -1, 0, 0\)$/);
    const list = dialog.getByRole('listbox');
    expect(await list.getByRole('option').allTextContents()).toEqual(['Plain SQL (.sql)', 'Custom (.dump)', 'Tar (.tar)', 'Directory (folder)']);
    expect(await list.getByRole('option', { selected: true }).textContent()).toBe('Plain SQL (.sql)');
    const [buttonBox, listBox] = [(await format.boundingBox())!, (await list.boundingBox())!];
    expect(listBox.y - (buttonBox.y + buttonBox.height)).toBeCloseTo(4, 1);
    expect(await list.evaluate((element) => getComputedStyle(element).zIndex)).toBe('1100');
    // The last option lies over the dialog's footer, and the pointer finds the option there.
    const last = (await list.getByRole('option').last().boundingBox())!;
    expect(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.textContent, { x: last.x + last.width / 2, y: last.y + last.height / 2 })).toBe(
      'Directory (folder)',
    );

    await content.click();
    expect([await format.getAttribute('aria-expanded'), await content.getAttribute('aria-expanded')]).toEqual(['false', 'true']);
    expect(await dialog.getByRole('listbox').getByRole('option').allTextContents()).toEqual(['All content', 'Schema only', 'Data only']);
    await page.keyboard.press('Escape');
    expect(await content.getAttribute('aria-expanded')).toBe('false');
    expect(await dialog.isVisible()).toBe(true);

    await format.click();
    await dialog.getByRole('button', { name: 'Restore', exact: true }).click();
    expect(await page.getByRole('listbox').count()).toBe(0);
  }, 60_000);
});

const pg2 = process.env.MORVEX_PG2_HOST
  ? {
      host: process.env.MORVEX_PG2_HOST,
      port: Number(process.env.MORVEX_PG2_PORT),
      user: process.env.MORVEX_PG2_USER ?? '',
      password: process.env.MORVEX_PG2_PASSWORD ?? '',
    }
  : null;

function psql2(on: string, sql: string): string {
  return execFileSync('psql', ['-X', '-A', '-t', '-v', 'ON_ERROR_STOP=1', '-h', pg2!.host, '-p', String(pg2!.port), '-U', pg2!.user, '-d', on, '-c', sql], {
    env: { ...process.env, PGPASSWORD: pg2!.password },
    encoding: 'utf8',
  }).trim();
}

/** A database of a new name on both servers, made by `sourceSql` and `targetSql`; dropped after the suite. */
function useNamesakeDatabases(stem: string, sourceSql: string, targetSql: string): string {
  const database = `${stem}_${randomBytes(6).toString('hex')}`;
  beforeAll(() => {
    if (!pg || !pg2) throw new Error('no second PostgreSQL test server: source the servers env file');
    psql(pg.database, `CREATE DATABASE ${database}`);
    psql(database, sourceSql);
    psql2('postgres', `CREATE DATABASE ${database}`);
    psql2(database, targetSql);
  });
  afterAll(() => {
    if (pg) psql(pg.database, `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
    if (pg2) psql2('postgres', `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
  });
  return database;
}

describe.runIf((pg !== null && pg2 !== null) || pgRequired)('dumping a database into its namesake on a second server', () => {
  const database = useNamesakeDatabases(
    'morvex_dump',
    "CREATE TABLE items (id int PRIMARY KEY, name text); INSERT INTO items SELECT g, 'item ' || g FROM generate_series(1, 500) g",
    "CREATE TABLE stale (x int); CREATE TABLE items (id int PRIMARY KEY, name text); INSERT INTO items VALUES (1, 'old')",
  );

  it('copies with the log running, warns about a target host that is not local, and reloads the target', async () => {
    const { page } = world;
    // "LOCALHOST" reaches this machine, yet only the exact local names count as local.
    await startConnected(page, [
      connectionRecord('src', { name: 'Source', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database }),
      connectionRecord('dst', { name: 'Target', host: 'LOCALHOST', port: pg2!.port, user: pg2!.user, password: pg2!.password, database }),
    ]);
    await row(page, 'Source').click();
    const seenLines: string[] = [];
    await page.exposeFunction('__seeLogLine', (line: string) => seenLines.push(line));
    await databaseMenuItem(page, database, 'Dump & Restore To…');
    const dialog = page.getByRole('dialog', { name: 'Dump & Restore' });
    const target = dialog.getByRole('button', { name: new RegExp(`Target.*${database}`) });
    await target.click();
    expect(await target.getAttribute('aria-pressed')).toBe('true');
    expect(await dialog.getByTestId('dr-remote-warning').textContent()).toBe(
      'Remote target detected. The target database is on LOCALHOST, not localhost. Make sure this is not a production server.',
    );
    await dialog.getByRole('button', { name: 'Next' }).click();
    expect(await dialog.locator('.br-banner--danger').textContent()).toBe(
      `This will overwrite all data in Target / ${database} with a dump from Source / ${database}. This cannot be undone.`,
    );
    // Log lines are watched as the page shows them, before the copy's answer arrives.
    await page.evaluate(() => {
      new MutationObserver(() => {
        const lines = [...document.querySelectorAll('.dr-log-line')].map((line) => line.textContent ?? '');
        const w = window as unknown as { __seeLogLine(line: string): void; __shown?: number; __running?: boolean };
        w.__running = document.querySelector('.dr-running-hint') !== null;
        if (w.__running) for (const line of lines.slice(w.__shown ?? 0)) w.__seeLogLine(line);
        if (w.__running) w.__shown = lines.length;
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await dialog.getByRole('button', { name: 'Overwrite & Restore' }).click();
    const outcome = dialog.locator('.br-banner--success, .br-banner--error');
    await outcome.waitFor({ timeout: 120_000 });
    expect(await outcome.textContent()).toContain(`Successfully dumped '${database}' and restored to '${database}'`);
    expect(seenLines.some((line) => line.startsWith('Starting pg_dump'))).toBe(true);
    expect(psql2(database, 'SELECT count(*), min(name), max(id) FROM items')).toBe('500|item 1|500');
    expect(await dialog.getByTestId('dr-log').textContent()).toContain('Restore complete');
    console.log(`log lines seen while the copy ran: ${seenLines.length}`);
  }, 180_000);
});

describe.runIf((pg !== null && pg2 !== null) || pgRequired)('a copy that pg_restore finished by ignoring errors', () => {
  // The view keeps --clean from dropping the table: the transactional restore rolls back, and the
  // retry without a transaction appends the source's rows to the old ones.
  const database = useNamesakeDatabases(
    'morvex_dump_view',
    "CREATE TABLE items (id int, name text); INSERT INTO items VALUES (1, 'new'), (2, 'new two')",
    "CREATE TABLE items (id int, name text); INSERT INTO items VALUES (1, 'old'); CREATE VIEW item_names AS SELECT name FROM items",
  );

  it('shows the damaged target as a warning, with the answer under it', async () => {
    const { page } = world;
    await startConnected(page, [
      connectionRecord('view-src', { name: 'Source', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database }),
      connectionRecord('view-dst', { name: 'Target', host: pg2!.host, port: pg2!.port, user: pg2!.user, password: pg2!.password, database }),
    ]);
    await row(page, 'Source').click();
    await databaseMenuItem(page, database, 'Dump & Restore To…');
    const dialog = page.getByRole('dialog', { name: 'Dump & Restore' });
    await dialog.getByRole('button', { name: new RegExp(`Target.*${database}`) }).click();
    await dialog.getByRole('button', { name: 'Next' }).click();
    await dialog.getByRole('button', { name: 'Overwrite & Restore' }).click();
    const outcome = dialog.locator('.br-banner--success, .br-banner--error, [role="alert"]');
    await outcome.waitFor({ timeout: 120_000 });
    expect(await outcome.getAttribute('role')).toBe('alert');
    expect(await outcome.textContent()).toMatch(
      new RegExp(
        `^Restore finished with errorsDumped '${database}' and restored to '${database}', but pg_restore ignored [1-9]\\d* error\\(s\\) — check the logs$`,
      ),
    );
    expect(await dialog.getByRole('status').count()).toBe(0);
    expect(psql2(database, 'SELECT id, name FROM items ORDER BY id, name')).toBe('1|new\n1|old\n2|new two');
    expect(psql2(database, "SELECT to_regclass('item_names') IS NOT NULL")).toBe('t');
  }, 180_000);
});
