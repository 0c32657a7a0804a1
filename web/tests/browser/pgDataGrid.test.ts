// The data grid on a PostgreSQL table of 500 rows in the built page against the real backend, psql
// the oracle: the last page reached from the first or step by step is the last one offered, and
// Delete on a focused cell with no row selected changes nothing that a save could store.
import { randomBytes } from 'node:crypto';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { FetchRowsRequest } from '../../src/lib/records';
import { tableTabId } from '../../src/lib/tabIds';
import { connectionRecord } from '../fixtures/connectionRecord';
import { useBrowserSuite } from './harness';
import { openTabs, startPage, tabRecord } from './pageStores';
import { pgRequired, pgServer as pg, psql } from './pgServer';

const world = useBrowserSuite({ width: 1400, height: 1000 });

describe.runIf(pg !== null || pgRequired)('a PostgreSQL table of 500 rows', () => {
  const database = `morvex_pg_grid_${randomBytes(6).toString('hex')}`;
  const config = () => connectionRecord('pg-grid', { db_type: 'postgres', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database });

  beforeAll(() => {
    if (!pg) throw new Error('no PostgreSQL test server: source the servers file');
    psql(pg.database, `CREATE DATABASE ${database}`);
  });

  afterAll(() => {
    if (pg) psql(pg.database, `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
  });

  /** A fresh table of rows 1 to 500 named "item n", opened in its tab on its first page. */
  async function openItems(page: Page) {
    psql(
      database,
      `DROP TABLE IF EXISTS items; CREATE TABLE items (id int PRIMARY KEY, name varchar(40) NOT NULL);
      INSERT INTO items SELECT g, 'item ' || g FROM generate_series(1, 500) g;`,
    );
    await world.suite.invoke('save_connection', { config: config() });
    await startPage(page);
    await page.evaluate((saved) => window.__morvexStores!.connectionStore.getState().connectTo(saved), config());
    const id = tableTabId('pg-grid', database, 'public', 'items');
    await openTabs(page, [tabRecord(id, 'items', { connectionId: 'pg-grid', database, schema: 'public', table: 'items' })]);
    await expectPage(page, '500 rows · Showing 1 - 50', 'Page 1 of 10');
  }

  const grid = (page: Page) => page.locator('.data-grid-container');
  const summary = (page: Page) => grid(page).locator('.grid-pagination-summary');

  /** The count flag of every `fetch_rows` request the page sends from now on, in order. */
  function recordCounts(page: Page): boolean[] {
    const sent: boolean[] = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/ipc/fetch_rows')) sent.push((request.postDataJSON() as { request: FetchRowsRequest }).request.count);
    });
    return sent;
  }
  const button = (page: Page, name: string) => grid(page).getByRole('button', { name, exact: true });
  const cell = (page: Page, rowKey: string, colId: string) => grid(page).locator(`.ag-row[row-id='${rowKey}'] [col-id='${colId}']`);

  async function expectPage(page: Page, text: string, pages: string) {
    await expect.poll(() => summary(page).textContent()).toBe(text);
    await expect.poll(() => grid(page).locator('.grid-pagination-page').textContent()).toBe(pages);
  }

  // Each click with the range its page shows.
  it.each([
    ['Last from the first page', [['Last page', '451 - 500']]],
    [
      'Next from the page before the last',
      [
        ['Last page', '451 - 500'],
        ['Previous page', '401 - 450'],
        ['Next page', '451 - 500'],
      ],
    ],
  ])('%s ends on page 10 of 10 with Next and Last disabled', async (_way, clicks) => {
    const { page } = world;
    await openItems(page);
    const counts = recordCounts(page);
    // Each page is read as its uncounted answer lands: a later refresh counts again and would hide
    // an estimate that went past the count.
    for (const [name, range] of clicks) {
      await button(page, name).click();
      await expect.poll(() => summary(page).textContent()).toMatch(new RegExp(`Showing ${range}$`));
    }
    const shown = await grid(page).evaluate((root) => [
      root.querySelector('.grid-pagination-summary')?.textContent,
      root.querySelector('.grid-pagination-page')?.textContent,
      root.querySelector<HTMLButtonElement>('[aria-label="Next page"]')?.disabled,
      root.querySelector<HTMLButtonElement>('[aria-label="Last page"]')?.disabled,
    ]);
    expect(counts.slice(0, clicks.length)).toEqual(clicks.map(() => false));
    expect(shown).toEqual(['500 rows · Showing 451 - 500', 'Page 10 of 10', true, true]);
    expect(psql(database, 'SELECT count(*) FROM items')).toBe('500');
  });

  it('Delete on a focused cell without a selected row leaves it, and a save stores only the typed edit', async () => {
    const { page } = world;
    page.setDefaultTimeout(8000);
    await openItems(page);
    await cell(page, '[1]', 'c1').click();
    await page.keyboard.press('Delete');
    await cell(page, '[2]', 'c1').dblclick();
    const editor = page.locator('.ag-cell-inline-editing input');
    await editor.fill('typed');
    await editor.press('Enter');
    await editor.waitFor({ state: 'detached' });
    await cell(page, '[1]', 'c1').click();
    await page.keyboard.press('Delete');

    expect(await cell(page, '[1]', 'c1').textContent()).toBe('item 1');
    expect(await cell(page, '[1]', 'c1').getAttribute('class')).not.toContain('cell-modified');
    await grid(page).getByRole('button', { name: 'Save 1 change' }).click();
    // While the save runs its button reads "Saving...": it has ended once neither is shown.
    await grid(page)
      .getByRole('button', { name: /^(Save 1 change|Saving\.\.\.)$/ })
      .waitFor({ state: 'detached' });
    expect(psql(database, 'SELECT id, name FROM items WHERE id IN (1, 2) ORDER BY id')).toBe('1|item 1\n2|typed');
  });
});
