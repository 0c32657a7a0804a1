// The monitoring views in the built page against the real servers: connecting opens the server
// activity tab; on PostgreSQL a sleeping statement of another session is listed and cancelled, a
// confirmation left open while its session moves on to its next statement, or to another run of the
// same statement, cancels nothing, a
// held lock is listed, the overview's charts follow a burst of transactions, the settings are
// listed with the changed ones marked (this program's own session settings apart), query statistics are set up with "Enable Extension", and
// roles are created, edited and dropped with the password kept out of the page's and the server's
// logs; on MariaDB a sleeping statement is cancelled, but not the one after it that the user never
// saw, nor a later run of the same statement, and there are no roles; on SQLite every view
// shows what the backend answers for it; and a background dashboard sends nothing.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { ConnectionConfig } from '../../src/lib/records';
import { connectionRecord, sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { useBrowserSuite } from './harness';
import { mariadbClient, mariadbRequired, mariadbServer as maria } from './mariadbServer';
import { tabBar, startPage } from './pageStores';
import { pgRequired, pgServer as pg, psql } from './pgServer';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1400, height: 900 });
const scratch = useScratchDirectory();

const suffix = randomBytes(5).toString('hex');
const database = `morvex_mon_${suffix}`;
// Sessions this suite starts beside the page carry this application name, so they can be found
// and ended without touching any other session of the shared server.
const appName = `morvex_mon_${suffix}`;
const xss = '<img src=x onerror=window.__xss=1>';

const tree = (page: Page) => page.getByRole('tree', { name: 'Connections' });
const row = (page: Page, name: string) => tree(page).getByRole('treeitem', { name, exact: true });
const pane = (page: Page) => page.locator('.tab-pane[style*="flex"]');

async function menuChoice(page: Page, rowName: string, choice: string) {
  await row(page, rowName).click({ button: 'right' });
  await page
    .getByRole('menu', { name: `${rowName} actions` })
    .getByRole('menuitem', { name: choice, exact: true })
    .click();
}

/** Saves the connection, starts the page and connects from the tree's row button. */
async function connectFromTree(page: Page, config: ConnectionConfig): Promise<void> {
  await world.suite.invoke('save_connection', { config });
  await startPage(page);
  page.setDefaultTimeout(10_000);
  // The suites run without a keyring, so the loaded record lacks its password: it is put back as a
  // keyring would have given it.
  await page.evaluate((record) => {
    const store = window.__morvexStores!.connectionStore;
    store.setState({ connections: store.getState().connections.map((saved) => (saved.id === record.id ? record : saved)) });
  }, config);
  await row(page, config.name).hover();
  await page.getByRole('button', { name: `Connect ${config.name}` }).click();
  await expect.poll(() => page.getByRole('button', { name: `Disconnect ${config.name}` }).count()).toBe(1);
}

const subTab = (page: Page, label: string) => pane(page).locator('.dashboard-sub-tab', { hasText: label }).click();

/** A client program running beside the page until it ends; its output and status once it has. */
interface Beside {
  child: ChildProcess;
  ended: Promise<{ code: number | null; output: string }>;
}

const besides: Beside[] = [];

/** `program` started with `args`, reading `input` (when given) as its standard input. */
function runBeside(program: string, args: string[], env: Record<string, string>, input?: string): Beside {
  const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: [input === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'] });
  if (input !== undefined) child.stdin!.end(input);
  let output = '';
  child.stdout!.on('data', (chunk) => (output += chunk));
  child.stderr!.on('data', (chunk) => (output += chunk));
  const ended = new Promise<{ code: number | null; output: string }>((resolve) => child.once('close', (code) => resolve({ code, output })));
  const beside = { child, ended };
  besides.push(beside);
  return beside;
}

/** psql beside the page: `sql` sent as one message, or a script it sends one statement at a time. */
function psqlBeside(sql: string, { script = false } = {}): Beside {
  const server = pg!;
  const args = ['-X', '-v', 'ON_ERROR_STOP=1', '-h', server.host, '-p', String(server.port), '-U', server.user, '-d', database];
  return runBeside('psql', script ? args : [...args, '-c', sql], { PGPASSWORD: server.password, PGAPPNAME: appName }, script ? sql : undefined);
}

/** The pids of this suite's side sessions whose statement contains `marker`. */
function sidePids(marker: string): string[] {
  const rows = psql(
    database,
    `SELECT pid FROM pg_stat_activity WHERE application_name = '${appName}' AND query LIKE '%${marker}%' AND state = 'active' ORDER BY pid`,
  );
  return rows === '' ? [] : rows.split('\n');
}

/**
 * Opens the cancel confirmation of `pid`'s run of `statement` in the Sessions list, and confirms it
 * once `currentRun` (the run as a client of the server's own reads it, '' between runs) shows the
 * session in a later run than the one the dialog names; the answer must be that nothing was cancelled.
 */
async function confirmInALaterRun(page: Page, pid: string, statement: string, currentRun: () => string) {
  await subTab(page, 'Sessions');
  const sessionRow = pane(page).locator('tr', { has: page.locator('td', { hasText: new RegExp(`^${pid}$`) }) });
  await expect.poll(() => sessionRow.locator('.activity-query').textContent()).toBe(statement);
  await pane(page)
    .getByRole('button', { name: `Cancel query on PID ${pid}` })
    .click();
  const dialog = page.getByTestId('confirm-dialog');
  // The run the dialog names was listed before this read, so it started no later than this one.
  const shown = currentRun();
  await expect.poll(() => ['', shown].includes(currentRun()), { timeout: 5_000 }).toBe(false);
  await dialog.getByRole('button', { name: 'Cancel Query' }).click();
  await expect.poll(() => dialog.getByRole('alert').textContent()).toBe("The session's statement has changed since you chose it; nothing was cancelled.");
  await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
}

afterEach(async () => {
  for (const { child, ended } of besides.splice(0)) {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await ended;
  }
  if (pg) psql(pg.database, `SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '${appName}'`);
});

describe.runIf(pg !== null || pgRequired)('monitoring a PostgreSQL server', () => {
  const config = () =>
    connectionRecord('pgmon', { name: 'PG Monitor', db_type: 'postgres', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database });

  beforeAll(() => {
    if (!pg) throw new Error('no PostgreSQL test server: start one with scripts/test-servers.sh start and source the env file it writes');
    psql(pg.database, `CREATE DATABASE ${database}`);
    psql(database, 'CREATE TABLE mon_locked (id integer); CREATE TABLE mon_burst (id integer)');
  });

  afterAll(() => {
    if (pg) psql(pg.database, `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
  });

  it('opens the activity tab on connect, lists a sleeping statement of another session as text and cancels it', async () => {
    const { page } = world;
    await connectFromTree(page, config());
    expect(await tabBar(page)).toEqual({ titles: ['Activity: PG Monitor'], active: 'Activity: PG Monitor' });
    await pane(page).locator('.overview-stats-bar').waitFor();

    const marker = `sleep_${suffix}`;
    const sleeper = psqlBeside(`SELECT pg_sleep(60) /* ${marker} ${xss} */`);
    await expect.poll(() => sidePids(marker)).toHaveLength(1);
    const [pid] = sidePids(marker);

    await subTab(page, 'Sessions');
    const sessionRow = pane(page).locator('tr', { has: page.locator('td', { hasText: new RegExp(`^${pid}$`) }) });
    await expect.poll(() => sessionRow.locator('.activity-query').textContent()).toBe(`SELECT pg_sleep(60) /* ${marker} ${xss} */`);
    expect(await sessionRow.locator('.activity-state').textContent()).toBe('active');
    expect(await page.evaluate(() => (window as { __xss?: unknown }).__xss)).toBeUndefined();
    expect(await pane(page).locator('img').count()).toBe(0);

    await pane(page)
      .getByRole('button', { name: `Cancel query on PID ${pid}` })
      .click();
    const dialog = page.getByTestId('confirm-dialog');
    expect(await dialog.locator('p').textContent()).toBe(
      `Cancel query on PID ${pid}? This will terminate the running query. Statement: SELECT pg_sleep(60) /* ${marker} ${xss} */`,
    );
    expect(await dialog.locator('img').count()).toBe(0);
    await dialog.getByRole('button', { name: 'Cancel Query' }).click();
    await dialog.waitFor({ state: 'detached' });

    const { output } = await sleeper.ended;
    expect(output).toContain('canceling statement due to user request');
    expect(sidePids(marker)).toEqual([]);
    await expect
      .poll(() =>
        pane(page)
          .getByRole('button', { name: `Cancel query on PID ${pid}` })
          .count(),
      )
      .toBe(0);
  });

  it('cancels nothing once the session has moved on from the statement the confirmation names', async () => {
    const { page } = world;
    await connectFromTree(page, config());
    const first = `first_${suffix}`;
    const second = `second_${suffix}`;
    // psql sends the script's statements one after the other on one session.
    const sleeper = psqlBeside(`SELECT pg_sleep(6) /* ${first} */;\nSELECT pg_sleep(60) /* ${second} */;\n`, { script: true });
    await expect.poll(() => sidePids(first)).toHaveLength(1);
    const [pid] = sidePids(first);

    await subTab(page, 'Sessions');
    const sessionRow = pane(page).locator('tr', { has: page.locator('td', { hasText: new RegExp(`^${pid}$`) }) });
    await expect.poll(() => sessionRow.locator('.activity-query').textContent()).toContain(first);
    await pane(page)
      .getByRole('button', { name: `Cancel query on PID ${pid}` })
      .click();
    const dialog = page.getByTestId('confirm-dialog');
    expect(await dialog.locator('p').textContent()).toBe(
      `Cancel query on PID ${pid}? This will terminate the running query. Statement: SELECT pg_sleep(6) /* ${first} */;`,
    );
    await expect.poll(() => sidePids(second), { timeout: 15_000 }).toEqual([pid]);

    await dialog.getByRole('button', { name: 'Cancel Query' }).click();
    await expect.poll(() => dialog.getByRole('alert').textContent()).toBe("The session's statement has changed since you chose it; nothing was cancelled.");
    await expect.poll(() => sessionRow.locator('.activity-query').textContent()).toContain(second);
    expect(sidePids(second)).toEqual([pid]);
    expect(sleeper.child.exitCode).toBeNull();
    await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    // A second look at the session's new statement, and it cancels.
    await pane(page)
      .getByRole('button', { name: `Cancel query on PID ${pid}` })
      .click();
    expect(await dialog.locator('p').textContent()).toContain(`Statement: SELECT pg_sleep(60) /* ${second} */;`);
    await dialog.getByRole('button', { name: 'Cancel Query' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect((await sleeper.ended).output).toContain('canceling statement due to user request');
    expect(sidePids(second)).toEqual([]);
  });

  it('cancels nothing once the session runs the same statement again, also a run started moments later', async () => {
    const { page } = world;
    await connectFromTree(page, config());
    const marker = `rerun_${suffix}`;
    const runs = 8;
    // One session runs the one statement again and again, each run 1.2 s: a new run starts sooner
    // than any two reads of running times could tell apart.
    const sleeper = psqlBeside(`SELECT pg_sleep(1.2) /* ${marker} */;\n`.repeat(runs), { script: true });
    await expect.poll(() => sidePids(marker)).toHaveLength(1);
    const [pid] = sidePids(marker);
    const runStart = () => psql(database, `SELECT query_start FROM pg_stat_activity WHERE pid = ${pid} AND state = 'active'`);

    await confirmInALaterRun(page, pid, `SELECT pg_sleep(1.2) /* ${marker} */;`, runStart);
    // psql stops at a cancelled run: every run completed.
    const { code, output } = await sleeper.ended;
    expect(output).not.toContain('canceling statement');
    expect(code).toBe(0);
  });

  it('lists a lock held by another session and the statement waiting for it, waiting first', async () => {
    const { page } = world;
    await connectFromTree(page, config());
    const holder = `hold_${suffix}`;
    psqlBeside(`BEGIN; LOCK TABLE mon_locked IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(60) /* ${holder} */;`);
    await expect.poll(() => sidePids(holder)).toHaveLength(1);
    const waiter = `wait_${suffix}`;
    psqlBeside(`SELECT count(*) FROM mon_locked /* ${waiter} */`);
    await expect.poll(() => sidePids(waiter)).toHaveLength(1);

    await subTab(page, 'Locks');
    await pane(page).getByRole('textbox', { name: 'Filter locks' }).fill('mon_locked');
    const rows = pane(page).locator('.info-table tbody tr', { has: page.locator('td.lock-relation', { hasText: /^mon_locked$/ }) });
    await expect.poll(() => rows.count()).toBe(2);
    const shown = await rows.evaluateAll((elements) => elements.map((element) => [...element.querySelectorAll('td')].map((cell) => cell.textContent)));
    expect(shown.map((cells) => [cells[0], cells[2], cells[3], cells[4]])).toEqual([
      [sidePids(waiter)[0], 'mon_locked', 'AccessShareLock', 'Waiting'],
      [sidePids(holder)[0], 'mon_locked', 'AccessExclusiveLock', 'Granted'],
    ]);
    expect(await rows.first().getAttribute('class')).toBe('lock-waiting-row');
    await expect.poll(() => pane(page).locator('.lock-waiting-badge').textContent()).toMatch(/^\d+ waiting$/);
  });

  it('moves the overview charts after a burst of transactions', async () => {
    const { page } = world;
    await connectFromTree(page, config());
    const legendValue = (label: string) =>
      pane(page)
        .locator('.chart-legend-item', { has: page.locator('.chart-legend-label', { hasText: new RegExp(`^${label}$`) }) })
        .locator('.chart-legend-value');
    const perSecond = async (label: string) => {
      const text = (await legendValue(label).textContent()) ?? '';
      const match = /^([\d.]+)(K|M)? \/s$/.exec(text);
      return match ? Number(match[1]) * (match[2] === 'K' ? 1000 : match[2] === 'M' ? 1e6 : 1) : -1;
    };
    // The second sample gives the first rates.
    const tps = pane(page).locator('.overview-stat', { hasText: 'TPS' }).locator('.overview-stat-value');
    await expect.poll(() => tps.textContent()).not.toBe('—');
    const transactionsCanvas = pane(page).locator('.chart-card', { hasText: 'Transactions / sec' }).locator('canvas');
    const before = await transactionsCanvas.evaluate((canvas) => (canvas as HTMLCanvasElement).toDataURL());

    const burst = Array.from({ length: 3000 }, (_, n) => `INSERT INTO mon_burst VALUES (${n});`).join('\n');
    const started = Date.now();
    const server = pg!;
    execFileSync('psql', ['-X', '-q', '-v', 'ON_ERROR_STOP=1', '-h', server.host, '-p', String(server.port), '-U', server.user, '-d', database], {
      env: { ...process.env, PGPASSWORD: server.password },
      input: burst,
    });
    console.log(`measurement monitoring burst: 3000 single-statement transactions in ${Date.now() - started} ms`);

    await expect.poll(() => perSecond('Commits'), { timeout: 15_000 }).toBeGreaterThan(100);
    await expect.poll(() => perSecond('Inserted'), { timeout: 15_000 }).toBeGreaterThan(100);
    const after = await transactionsCanvas.evaluate((canvas) => (canvas as HTMLCanvasElement).toDataURL());
    expect(after).not.toBe(before);
    expect(Number(await pane(page).locator('.overview-stat', { hasText: 'Total' }).locator('.overview-stat-value').textContent())).toBeGreaterThan(0);
  });

  it('lists the server settings by category with the changed ones marked, values as text', async () => {
    const { page } = world;
    // Sessions of the database opened from now on carry this search path, with the database as its
    // source; public stays on it, so the later tests are not affected should this one fail.
    psql(pg!.database, `ALTER DATABASE ${database} SET search_path = "$user", public, "${xss}"`);
    await connectFromTree(page, config());
    await subTab(page, 'Configuration');
    expect(await pane(page).locator('.activity-live-toggle').count()).toBe(0);
    const settingCount = psql(database, 'SELECT count(*) FROM pg_settings');
    await expect.poll(() => pane(page).locator('.activity-count').first().textContent()).toBe(`${settingCount} settings`);
    const categoryCount = psql(database, 'SELECT count(DISTINCT category) FROM pg_settings');
    expect(await pane(page).locator('.activity-count').nth(1).textContent()).toBe(`${categoryCount} categories`);
    expect(await pane(page).locator('.config-table').count()).toBe(0);

    await pane(page).getByRole('textbox', { name: 'Search settings' }).fill('shared_preload_libraries');
    const preload = pane(page).locator('tr', { has: page.locator('td.config-name', { hasText: /^shared_preload_libraries$/ }) });
    const [value, source] = psql(database, "SELECT setting, source FROM pg_settings WHERE name = 'shared_preload_libraries'").split('|');
    expect(await preload.locator('td.config-value').textContent()).toBe(value);
    expect(await preload.locator('td.config-source').textContent()).toBe(source);
    expect(await preload.locator('td.config-source').getAttribute('class')).toBe('config-source modified');

    await pane(page).getByRole('textbox', { name: 'Search settings' }).fill('geqo_effort');
    const untouched = pane(page).locator('tr', { has: page.locator('td.config-name', { hasText: /^geqo_effort$/ }) });
    expect(psql(database, "SELECT source FROM pg_settings WHERE name = 'geqo_effort'")).toBe('default');
    expect(await untouched.locator('td.config-source').getAttribute('class')).toBe('config-source');
    expect(Number((await pane(page).locator('.config-modified-badge').textContent())?.split(' ')[0])).toBeGreaterThan(0);

    await pane(page).getByRole('textbox', { name: 'Search settings' }).fill('search_path');
    const note = pane(page).locator('tr', { has: page.locator('td.config-name', { hasText: /^search_path$/ }) });
    const path = psql(database, "SELECT setting FROM pg_settings WHERE name = 'search_path'");
    expect(path).toContain(xss);
    expect(await note.locator('td.config-value').textContent()).toBe(path);
    expect(await note.locator('td.config-source').textContent()).toBe('database');
    expect(await note.locator('td.config-source').getAttribute('class')).toBe('config-source modified');
    expect(await pane(page).locator('img').count()).toBe(0);
    expect(await page.evaluate(() => (window as { __xss?: unknown }).__xss)).toBeUndefined();
    psql(pg!.database, `ALTER DATABASE ${database} RESET search_path`);
  });

  it("marks this program's own session settings and leaves them out of the modified count", async () => {
    const { page } = world;
    await connectFromTree(page, config());
    await subTab(page, 'Configuration');
    // psql's count of the server's changed settings: psql's own connection settings (source client)
    // left out, and the four names the page's sessions set themselves, whose server value a session
    // of the page cannot see.
    const ours = ['DateStyle', 'TimeZone', 'extra_float_digits', 'client_encoding'];
    const changed = psql(
      database,
      `SELECT count(*) FROM pg_settings WHERE source NOT IN ('default', 'client') AND name NOT IN (${ours.map((name) => `'${name}'`).join(', ')})`,
    );
    await expect.poll(() => pane(page).locator('.config-modified-badge').textContent()).toBe(`${changed} modified`);
    for (const name of ours) {
      await pane(page).getByRole('textbox', { name: 'Search settings' }).fill(name);
      const setting = pane(page).locator('tr', { has: page.locator('td.config-name', { hasText: new RegExp(`^${name}$`) }) });
      expect(await setting.locator('td.config-source').textContent(), name).toBe('clientset by this program');
      expect(await setting.locator('td.config-source').getAttribute('class'), name).toBe('config-source');
    }
    await pane(page).getByRole('textbox', { name: 'Search settings' }).fill('application_name');
    expect(await pane(page).locator('.config-own-mark').count()).toBe(0);
  });

  it('shows the setup steps without the extension and lists statements once Enable Extension created it', async () => {
    const { page } = world;
    await connectFromTree(page, config());
    await menuChoice(page, 'PG Monitor', 'Query Statistics');
    await expect.poll(() => tabBar(page)).toEqual({ titles: ['Activity: PG Monitor', 'Query Stats: PG Monitor'], active: 'Query Stats: PG Monitor' });
    expect(psql(database, "SELECT count(*) FROM pg_extension WHERE extname = 'pg_stat_statements'")).toBe('0');

    const unavailable = pane(page).locator('.qs-unavailable');
    await unavailable.waitFor();
    expect(await unavailable.locator('h3').textContent()).toBe('pg_stat_statements not enabled');
    expect(await unavailable.locator('.qs-step code').allTextContents()).toEqual([
      "shared_preload_libraries = 'pg_stat_statements'",
      'sudo systemctl restart postgresql',
      'CREATE EXTENSION pg_stat_statements;',
    ]);

    // Asked first; Cancel creates nothing.
    await unavailable.getByRole('button', { name: 'Enable Extension' }).click();
    const dialog = page.getByTestId('confirm-dialog');
    await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(psql(database, "SELECT count(*) FROM pg_extension WHERE extname = 'pg_stat_statements'")).toBe('0');

    await unavailable.getByRole('button', { name: 'Enable Extension' }).click();
    await dialog.getByRole('button', { name: 'Enable Extension' }).click();
    await pane(page).locator('.qs-table').waitFor();
    expect(psql(database, "SELECT count(*) FROM pg_extension WHERE extname = 'pg_stat_statements'")).toBe('1');

    psql(database, `SELECT count(*) AS qs_${suffix} FROM mon_locked`);
    await pane(page).getByRole('textbox', { name: 'Search queries' }).fill(`qs_${suffix}`);
    await pane(page).getByRole('button', { name: 'Refresh' }).click();
    await pane(page).getByRole('textbox', { name: 'Search queries' }).fill(`qs_${suffix}`);
    await expect.poll(() => pane(page).locator('.qs-row .qs-query').allTextContents()).toEqual([`SELECT count(*) AS qs_${suffix} FROM mon_locked`]);
    await pane(page).locator('.qs-row').click();
    expect(await pane(page).locator('.qs-detail-query').textContent()).toBe(`SELECT count(*) AS qs_${suffix} FROM mon_locked`);
  });

  it('creates, edits and drops a login role, the password never in the page log or the server log', async () => {
    const { page } = world;
    const logged: string[] = [];
    page.on('console', (message) => logged.push(message.text()));
    const sent: string[] = [];
    await connectFromTree(page, config());
    await menuChoice(page, 'PG Monitor', 'Manage Roles');
    await expect.poll(() => tabBar(page)).toEqual({ titles: ['Activity: PG Monitor', 'Roles: PG Monitor'], active: 'Roles: PG Monitor' });
    const view = pane(page).locator('.role-manager');
    await view.locator('.role-table').waitFor();
    page.on('request', (request) => {
      if (new URL(request.url()).pathname.startsWith('/ipc/')) sent.push(request.postData() ?? '');
    });

    const role = `morvex_role_${suffix}`;
    const password = `Pw-${randomBytes(8).toString('hex')}`;
    const serverLog = process.env.MORVEX_PG_LOG_FILE;
    const logStart = serverLog ? readFileSync(serverLog).length : 0;

    await view.getByRole('button', { name: 'Create Role', exact: true }).click();
    const form = page.locator('.role-form');
    await form.getByPlaceholder('role_name').fill(`  ${role}  `);
    await form.getByPlaceholder('••••••••').fill(password);
    await form.getByLabel('Can Login').check();
    await form.getByPlaceholder('-1').fill('5');
    await form.getByRole('button', { name: 'Create', exact: true }).click();
    await form.waitFor({ state: 'detached' });
    await view.getByRole('button', { name: `Edit role ${role}` }).waitFor();
    expect(
      psql(database, `SELECT rolcanlogin, rolconnlimit, rolsuper, rolcreatedb, rolpassword LIKE 'SCRAM-SHA-256$%' FROM pg_authid WHERE rolname = '${role}'`),
    ).toBe('t|5|f|f|t');
    const verifier = psql(database, `SELECT rolpassword FROM pg_authid WHERE rolname = '${role}'`);
    const roleRow = view.locator('tr', { has: page.locator('td.role-name', { hasText: new RegExp(`^${role}$`) }) });
    expect(await roleRow.locator('td.role-limit').textContent()).toBe('5');

    // A create that the server refuses is logged with its statement: the password is not in it.
    await view.getByRole('button', { name: 'Create Role', exact: true }).click();
    await form.getByPlaceholder('role_name').fill(role);
    await form.getByPlaceholder('••••••••').fill(password);
    await form.getByRole('button', { name: 'Create', exact: true }).click();
    await expect.poll(() => form.locator('.role-form-error').textContent()).toContain('already exists');
    await form.getByRole('button', { name: 'Cancel' }).click();

    await view.getByRole('button', { name: `Edit role ${role}` }).click();
    expect(await form.getByPlaceholder('role_name').isDisabled()).toBe(true);
    expect(await form.getByPlaceholder('-1').inputValue()).toBe('5');
    await form.getByPlaceholder('-1').fill('10');
    await form.getByLabel('Create DB').check();
    await form.getByRole('button', { name: 'Save' }).click();
    await form.waitFor({ state: 'detached' });
    await expect.poll(() => roleRow.locator('td.role-limit').textContent()).toBe('10');
    expect(psql(database, `SELECT rolcanlogin, rolconnlimit, rolcreatedb FROM pg_authid WHERE rolname = '${role}'`)).toBe('t|10|t');
    // An edit with the password left empty keeps it.
    expect(psql(database, `SELECT rolpassword FROM pg_authid WHERE rolname = '${role}'`)).toBe(verifier);

    await view.getByRole('button', { name: `Drop role ${role}` }).click();
    const dialog = page.getByTestId('confirm-dialog');
    expect(await dialog.locator('p').textContent()).toBe(`Drop role "${role}"? This cannot be undone.`);
    await dialog.getByRole('button', { name: 'Drop' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => view.getByRole('button', { name: `Edit role ${role}` }).count()).toBe(0);
    expect(psql(database, `SELECT count(*) FROM pg_roles WHERE rolname = '${role}'`)).toBe('0');

    expect(logged.filter((line) => line.includes(password))).toEqual([]);
    // The page sent it only inside the create requests.
    expect(sent.filter((body) => body.includes(password)).map((body) => JSON.parse(body).request.name)).toEqual([role, role]);
    if (serverLog) {
      const written = readFileSync(serverLog).subarray(logStart).toString('utf8');
      expect(written).toContain(`CREATE ROLE`);
      expect(written).not.toContain(password);
    }
  });

  it('shows role names from the server as text', async () => {
    const { page } = world;
    const role = `${xss}_${suffix}`;
    psql(database, `CREATE ROLE "${role}"`);
    try {
      await connectFromTree(page, config());
      await menuChoice(page, 'PG Monitor', 'Manage Roles');
      const name = pane(page).locator('td.role-name', { hasText: `_${suffix}` });
      await name.waitFor();
      expect(await name.textContent()).toBe(role);
      expect(await pane(page).locator('img').count()).toBe(0);
      expect(await page.evaluate(() => (window as { __xss?: unknown }).__xss)).toBeUndefined();
    } finally {
      psql(database, `DROP ROLE IF EXISTS "${role}"`);
    }
  });

  it('sends nothing for a dashboard in a background tab or while paused', async () => {
    const { page } = world;
    await connectFromTree(page, config());
    const monitoring = ['get_server_activity', 'get_database_stats', 'get_locks', 'get_server_config', 'get_query_stats'];
    const received = async () => (await world.suite.receivedCommands()).filter((command) => monitoring.includes(command));

    // The statistics tab polls (the extension exists from the test before), as does the dashboard.
    await menuChoice(page, 'PG Monitor', 'Query Statistics');
    await pane(page).locator('.qs-table').waitFor();
    await page.locator('.tab-bar .tab', { hasText: 'Activity: PG Monitor' }).click();
    await subTab(page, 'Sessions');
    await expect.poll(received).toContain('get_server_activity');

    await menuChoice(page, 'PG Monitor', 'Manage Roles');
    await pane(page).locator('.role-table').waitFor();
    await world.suite.control('/test/reset');
    // Longer than six dashboard intervals and one statistics interval.
    const idleMs = 12_000;
    await new Promise((resolve) => setTimeout(resolve, idleMs));
    const background = await world.suite.receivedCommands();
    console.log(`measurement monitoring idle: commands in ${idleMs} ms with two monitoring tabs in the background: ${JSON.stringify(background)}`);
    expect(background.filter((command) => monitoring.includes(command))).toEqual([]);

    // Shown again, it fetches at once; paused, it fetches nothing.
    await page.locator('.tab-bar .tab', { hasText: 'Activity: PG Monitor' }).click();
    await expect.poll(received).toContain('get_server_activity');
    await pane(page).getByRole('button', { name: 'Live' }).click();
    await pane(page).getByRole('button', { name: 'Paused' }).waitFor();
    await world.suite.control('/test/reset');
    await new Promise((resolve) => setTimeout(resolve, 5_000));
    expect(await received()).toEqual([]);
  });
});

describe.runIf(maria !== null || mariadbRequired)('monitoring a MariaDB server', () => {
  const config = () =>
    connectionRecord('mariamon', {
      name: 'Maria Monitor',
      db_type: 'mariadb',
      host: maria!.host,
      port: maria!.port,
      user: maria!.user,
      password: maria!.password,
      database: '',
    });

  it('cancels a sleeping statement from the session list and has no roles', async () => {
    const { page } = world;
    await connectFromTree(page, config());
    expect((await tabBar(page)).active).toBe('Activity: Maria Monitor');
    const marker = `sleep_${suffix}`;
    const server = maria!;
    const sleeper = runBeside(
      'mariadb',
      ['-h', server.host, '-P', String(server.port), '-u', server.user, '--batch', '--skip-column-names', '-e', `SELECT SLEEP(60) AS ${marker}`],
      { MYSQL_PWD: server.password },
    );
    const sleeping = () => mariadbClient(`SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(60) AS ${marker}'`);
    await expect.poll(sleeping).toMatch(/^\d+$/);
    const pid = sleeping();

    await subTab(page, 'Sessions');
    const sessionRow = pane(page).locator('tr', { has: page.locator('td', { hasText: new RegExp(`^${pid}$`) }) });
    await expect.poll(() => sessionRow.locator('.activity-state').textContent()).toBe('Query');
    await pane(page)
      .getByRole('button', { name: `Cancel query on PID ${pid}` })
      .click();
    await page.getByTestId('confirm-dialog').getByRole('button', { name: 'Cancel Query' }).click();
    await page.getByTestId('confirm-dialog').waitFor({ state: 'detached' });
    const { output } = await sleeper.ended;
    expect(output.trim()).toBe('ERROR 1317 (70100) at line 1: Query execution was interrupted');
    expect(sleeping()).toBe('');

    await menuChoice(page, 'Maria Monitor', 'Manage Roles');
    await pane(page).locator('.role-empty', { hasText: 'No roles found' }).waitFor();
  });

  it('cancels nothing once the session has moved on from the statement the confirmation names', async () => {
    const { page } = world;
    await connectFromTree(page, config());
    const server = maria!;
    const [first, second] = [`SELECT SLEEP(5) AS first_${suffix}`, `SELECT SLEEP(60) AS second_${suffix}`];
    // The client sends the two statements one after the other on one session.
    const sleeper = runBeside(
      'mariadb',
      ['-h', server.host, '-P', String(server.port), '-u', server.user, '--batch', '--skip-column-names', '-e', `${first}; ${second}`],
      { MYSQL_PWD: server.password },
    );
    const running = (statement: string) => mariadbClient(`SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = '${statement}'`);
    await expect.poll(() => running(first)).toMatch(/^\d+$/);
    const pid = running(first);
    try {
      await subTab(page, 'Sessions');
      const sessionRow = pane(page).locator('tr', { has: page.locator('td', { hasText: new RegExp(`^${pid}$`) }) });
      await expect.poll(() => sessionRow.locator('.activity-query').textContent()).toBe(first);
      await pane(page)
        .getByRole('button', { name: `Cancel query on PID ${pid}` })
        .click();
      const dialog = page.getByTestId('confirm-dialog');
      expect(await dialog.locator('p').textContent()).toBe(`Cancel query on PID ${pid}? This will terminate the running query. Statement: ${first}`);
      await expect.poll(() => running(second), { timeout: 15_000 }).toBe(pid);

      await dialog.getByRole('button', { name: 'Cancel Query' }).click();
      await expect.poll(() => dialog.getByRole('alert').textContent()).toBe("The session's statement has changed since you chose it; nothing was cancelled.");
      await expect.poll(() => sessionRow.locator('.activity-query').textContent()).toBe(second);
      expect(running(second)).toBe(pid);
      expect(sleeper.child.exitCode).toBeNull();
      await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
      await dialog.waitFor({ state: 'detached' });
    } finally {
      // The second statement was started by this test on this session only.
      if (running(second) === pid) mariadbClient(`KILL QUERY ${pid}`);
    }
    // The first statement's answer (0) comes before the second's interruption.
    const { output } = await sleeper.ended;
    expect(
      output
        .split('\n')
        .filter((line) => line !== '')
        .sort(),
    ).toEqual(['0', 'ERROR 1317 (70100) at line 1: Query execution was interrupted']);
  });
  it('cancels nothing once the session runs the same statement again, also a run started moments later', async () => {
    const { page } = world;
    await connectFromTree(page, config());
    const server = maria!;
    const statement = `SELECT SLEEP(1.2) AS rerun_${suffix}`;
    const runs = 8;
    // One session runs the one statement again and again, each run 1.2 s: the process list counts
    // whole seconds, so two runs' starts cannot be told apart from their running times.
    const sleeper = runBeside(
      'mariadb',
      ['-h', server.host, '-P', String(server.port), '-u', server.user, '--batch', '--skip-column-names', '-e', `${statement};`.repeat(runs)],
      { MYSQL_PWD: server.password },
    );
    const running = () => mariadbClient(`SELECT CONCAT(ID, ' ', QUERY_ID) FROM information_schema.PROCESSLIST WHERE INFO = '${statement}'`);
    await expect.poll(running).toMatch(/^\d+ \d+$/);
    const [pid] = running().split(' ');

    await confirmInALaterRun(page, pid, statement, running);
    // The client stops at an interrupted run: every run answered its 0.
    const { code, output } = await sleeper.ended;
    expect(output.split('\n').filter((line) => line !== '')).toEqual(Array(runs).fill('0'));
    expect(code).toBe(0);
  });
});

describe('monitoring a SQLite file', () => {
  it('shows what the backend answers for each view', async () => {
    const { page } = world;
    const config = sqliteConnectionRecord('litemon', 'Lite', { database: scratch.sqliteFile('lite.db', 'CREATE TABLE t (x);') });
    await connectFromTree(page, config);
    expect(await tabBar(page)).toEqual({ titles: ['Activity: Lite'], active: 'Activity: Lite' });

    const tiles = pane(page).locator('.overview-stat');
    await expect.poll(() => tiles.locator('.overview-stat-label').allTextContents()).toEqual(['Total', 'Active', 'Idle', 'Idle in Tx', 'TPS', 'Tuples/s']);
    expect((await tiles.locator('.overview-stat-value').allTextContents()).slice(0, 4)).toEqual(['1', '0', '0', '0']);
    // Each chart's title keeps to one line beside its legend, also when busy servers' rates widen the
    // legend: its values are given the widest text the counters show.
    await pane(page).locator('.chart-legend-value').first().waitFor();
    await pane(page)
      .locator('.chart-legend-value')
      .evaluateAll((values) => values.forEach((value) => (value.textContent = '999.9K /s')));
    const titleLines = () =>
      pane(page)
        .locator('.chart-card-title span')
        .evaluateAll((titles) =>
          titles.map((title) => {
            const text = document.createRange();
            text.selectNodeContents(title);
            return [title.textContent, new Set(Array.from(text.getClientRects(), (line) => Math.round(line.top))).size];
          }),
        );
    await expect.poll(titleLines).toEqual([
      ['Connections', 1],
      ['Transactions / sec', 1],
      ['Tuples / sec', 1],
      ['Block I/O / sec', 1],
    ]);
    await subTab(page, 'Sessions');
    await pane(page).locator('.dashboard-empty-state', { hasText: 'No active connections' }).waitFor();
    await subTab(page, 'Locks');
    await pane(page).locator('.dashboard-empty-state', { hasText: 'No active locks' }).waitFor();
    await subTab(page, 'Configuration');
    await pane(page).locator('.dashboard-empty-state', { hasText: 'No matching settings' }).waitFor();
    expect(await pane(page).locator('.activity-count').allTextContents()).toEqual(['0 settings', '0 categories']);

    await menuChoice(page, 'Lite', 'Query Statistics');
    const unavailable = pane(page).locator('.qs-unavailable');
    await unavailable.waitFor();
    expect(await unavailable.locator('h3').textContent()).toBe('Query statistics not supported');
    expect(await unavailable.locator('p').textContent()).toBe('Query statistics are not supported for SQLite.');
    expect(await unavailable.getByRole('button', { name: 'Enable Extension' }).count()).toBe(0);

    await menuChoice(page, 'Lite', 'Manage Roles');
    const view = pane(page).locator('.role-manager');
    await view.locator('.role-empty', { hasText: 'No roles found' }).waitFor();
    await view.getByRole('button', { name: 'Create Role', exact: true }).click();
    await page.locator('.role-form').getByPlaceholder('role_name').fill('someone');
    await page.locator('.role-form').getByRole('button', { name: 'Create', exact: true }).click();
    await expect.poll(() => page.locator('.role-form-error').textContent()).toBe('Roles are not supported in SQLite');
  });
});
