// The page against a real MariaDB server through the backend: the explorer's catalog, a table paged
// and edited with the edit read back by the server, and the query console running, stopping and
// showing the last of several result sets.
import { randomBytes } from 'node:crypto';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ConnectionConfig, QueryResult } from '../../src/lib/records';
import { tableTabId } from '../../src/lib/tabIds';
import { connectionRecord } from '../fixtures/connectionRecord';
import { useBrowserSuite } from './harness';
import { mariadbRequired as required, mariadbServer as maria } from './mariadbServer';
import { openTabs, startPage, tabRecord } from './pageStores';

const world = useBrowserSuite({ width: 1400, height: 900 });

const database = `morvex_page_${randomBytes(6).toString('hex')}`;
// Row n has id n, name "item n" and qty 10 n; the procedure answers two result sets.
const shopScript = `
CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL, qty INT NOT NULL);
INSERT INTO items SELECT seq, CONCAT('item ', seq), seq * 10 FROM seq_1_to_120;
CREATE PROCEDURE two_sets() BEGIN SELECT 1 AS first_set; SELECT name, qty FROM items WHERE id <= 2 ORDER BY id; END
`;

const server = (id: string, name: string): ConnectionConfig =>
  connectionRecord(id, {
    name: `MariaDB ${id}`,
    db_type: 'mariadb',
    host: maria!.host,
    port: maria!.port,
    user: maria!.user,
    password: maria!.password,
    database: name,
  });

const connect = (config: ConnectionConfig) => world.suite.invoke('connect', { config });
const backendQuery = (connectionId: string, sql: string) =>
  world.suite.invoke('execute_query', { request: { connection_id: connectionId, database, sql } }) as Promise<QueryResult>;

/** The page with the connection saved and open. */
async function openPage(page: Page): Promise<void> {
  const config = server('maria', database);
  await world.suite.invoke('save_connection', { config });
  await startPage(page);
  page.setDefaultTimeout(10_000);
  await page.evaluate((saved) => window.__morvexStores!.connectionStore.getState().connectTo(saved), config);
}

const grid = (page: Page) => page.locator('.data-grid-container');
const summary = (page: Page) => grid(page).locator('.grid-pagination-summary');
const cell = (page: Page, rowKey: string, colId: string) => grid(page).locator(`.ag-row[row-id='${rowKey}'] [col-id='${colId}']`);
const saveButton = (page: Page) => page.getByRole('button', { name: /^Save \d+ changes?$/ });
// While a save runs its button reads "Saving...": the save has ended only once neither is shown.
const saveOrSaving = (page: Page) => page.getByRole('button', { name: /^(Save \d+ changes?|Saving\.\.\.)$/ });

async function typeInto(page: Page, target: Locator, text: string) {
  await target.dblclick();
  const editor = page.locator('.ag-cell-inline-editing input');
  await editor.fill(text);
  await editor.press('Enter');
  await editor.waitFor({ state: 'detached' });
}

async function setText(page: Page, text: string): Promise<void> {
  await page.locator('.query-editor-zoom textarea').focus();
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(text);
}

describe.runIf(maria !== null || required)('a MariaDB connection', () => {
  beforeAll(async () => {
    if (!maria) throw new Error('no MariaDB test server: start one with scripts/test-servers.sh start and source the env file it writes');
    await connect(server('maria-admin', ''));
    await world.suite.invoke('execute_query', { request: { connection_id: 'maria-admin', database: '', sql: `CREATE DATABASE ${database}` } });
    await connect(server('maria-setup', database));
    await world.suite.invoke('execute_query', { request: { connection_id: 'maria-setup', database, sql: shopScript } });
  });

  afterAll(async () => {
    if (!maria) return;
    await world.suite.invoke('execute_query', { request: { connection_id: 'maria-admin', database: '', sql: `DROP DATABASE IF EXISTS ${database}` } });
    for (const id of ['maria', 'maria-admin', 'maria-setup']) await world.suite.invoke('disconnect', { connectionId: id });
  });

  it('lists the database and its table in the explorer', async () => {
    const { page } = world;
    await openPage(page);
    const tree = page.getByRole('tree', { name: 'Connections' });
    const databaseRow = tree.getByRole('treeitem', { name: database, exact: true });
    await tree.getByRole('treeitem', { name: 'MariaDB maria', exact: true }).click();
    await databaseRow.waitFor();
    await databaseRow.click();
    await tree.getByRole('treeitem', { name: 'Tables', exact: true }).click();
    await expect.poll(() => tree.getByRole('treeitem', { name: 'items', exact: true }).count()).toBeGreaterThan(0);
  });

  it('pages the table and saves an edit that the server reads back', async () => {
    const { page } = world;
    await openPage(page);
    await openTabs(page, [
      tabRecord(tableTabId('maria', database, database, 'items'), 'items', { connectionId: 'maria', database, schema: database, table: 'items' }),
    ]);
    await expect.poll(() => summary(page).textContent()).toBe('120 rows · Showing 1 - 50');
    expect(await cell(page, '[2]', 'c1').textContent()).toBe('item 2');

    await typeInto(page, cell(page, '[2]', 'c1'), 'O\'Brien \\ "q"');
    await typeInto(page, cell(page, '[2]', 'c2'), '25');
    await saveButton(page).click();
    await saveOrSaving(page).waitFor({ state: 'detached' });
    const stored = await backendQuery('maria-setup', 'SELECT name, qty FROM items WHERE id = 2');
    expect(stored.rows).toEqual([['O\'Brien \\ "q"', 25]]);
    await expect.poll(() => cell(page, '[2]', 'c1').textContent()).toBe('O\'Brien \\ "q"');
  });

  it('runs, stops and shows the last of several result sets in the console', async () => {
    const { page } = world;
    await openPage(page);
    await openTabs(page, [tabRecord('q1', `Query - ${database}`, { type: 'query', connectionId: 'maria', database, schema: '' })]);
    await page.locator('.query-editor-zoom .view-lines').waitFor();

    await setText(page, 'SELECT SLEEP(30) AS slept');
    await page.keyboard.press('Control+Enter');
    const stop = page.getByTestId('stop-query-btn');
    await stop.waitFor();
    const stopped = Date.now();
    await stop.click();
    await page.getByTestId('query-cancelled').waitFor();
    expect(Date.now() - stopped).toBeLessThan(5_000);
    const sleepers = await backendQuery('maria-setup', "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(30) AS slept'");
    expect(sleepers.rows).toEqual([[0]]);

    await setText(page, 'CALL two_sets()');
    await page.keyboard.press('Control+Enter');
    await expect.poll(() => page.getByTestId('query-result-info').innerText()).toMatch(/2 rows returned$/);
    await expect.poll(() => page.locator('.toast-message').allTextContents()).toContain('The query returned 2 result sets; showing the last one.');
  });
});
