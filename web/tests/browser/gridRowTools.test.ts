// The data grid's row tools in the built page against the real backend on a SQLite file: the JSON
// viewer opened from the row number with an edit applied into the change set, the in-page search,
// the cell menu with its jump along a foreign key, and Copy as SQL through the real clipboard.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { tableTabId } from '../../src/lib/tabIds';
import { sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { writeSqliteFile } from '../fixtures/explorerCatalog';
import { ordersAsInserts, rowToolsScript } from '../fixtures/rowToolsCatalog';
import { useBrowserSuite } from './harness';
import { startPage, tabBar } from './pageStores';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1280, height: 760 });
const scratch = useScratchDirectory();

/** Saves and connects the shop, then opens the data tab of `table` as the explorer would. */
async function openTable(page: Page, table: string) {
  const config = sqliteConnectionRecord('shop', 'Shop', { database: writeSqliteFile(scratch.path, 'shop.db', rowToolsScript) });
  await world.suite.invoke('save_connection', { config });
  await startPage(page);
  const id = tableTabId('shop', 'main', 'main', table);
  await page.evaluate(
    async ({ config, id, table }) => {
      const stores = window.__morvexStores!;
      await stores.connectionStore.getState().connectTo(config);
      stores.tabStore.getState().openTab({
        id,
        type: 'table',
        title: `main.${table}`,
        connectionId: 'shop',
        connectionColor: config.color,
        database: 'main',
        schema: 'main',
        table,
      });
    },
    { config, id, table },
  );
  await activeGrid(page).locator('.ag-row[row-index="0"] [col-id="c0"]').waitFor();
}

const activeGrid = (page: Page) => page.locator('.tab-pane:visible .data-grid-container');
const cell = (page: Page, row: number, colId: string) => activeGrid(page).locator(`.ag-row[row-index="${row}"] [col-id="${colId}"]`);
const rowNumber = (page: Page, row: number) => cell(page, row, '__rowNumber');
const viewer = (page: Page) => page.getByRole('complementary', { name: 'JSON viewer' });
const viewerField = (page: Page, name: string) => viewer(page).locator(`.json-field[data-column="${name}"]`);
const searchCount = (page: Page) => page.locator('.grid-search-count').textContent();

/** The text of every cell of a grid column, top to bottom. */
function columnTexts(page: Page, colId: string): Promise<string[]> {
  return activeGrid(page)
    .locator(`.ag-row .ag-cell[col-id="${colId}"]`)
    .evaluateAll((cells) => cells.map((element) => element.textContent ?? ''));
}

describe('the JSON viewer in the grid', () => {
  it('opens from the row number, shows values as text, and hands an applied edit to the change set', async () => {
    const { page } = world;
    await openTable(page, 'orders');
    await rowNumber(page, 2).click();
    await expect.poll(() => viewer(page).locator('.row-detail-title').textContent()).toBe('JSON VIEWER');
    expect(await viewerField(page, 'note').locator('.json-value').textContent()).toBe('"walk-in <b>x</b>"');
    expect(await viewer(page).locator('b').count()).toBe(0);

    await rowNumber(page, 0).click();
    await expect.poll(() => viewerField(page, 'note').locator('.json-value').textContent()).toBe('"first"');
    await viewerField(page, 'note').locator('.json-value').dblclick();
    await viewerField(page, 'note').locator('textarea').fill('second');
    await page.keyboard.press('Enter');
    await viewerField(page, 'total').locator('.json-value').dblclick();
    await viewerField(page, 'total').locator('textarea').fill('oops');
    await page.keyboard.press('Enter');
    expect(await viewer(page).getByRole('alert').textContent()).toBe('Expected number, got "oops"');
    await page.keyboard.press('Escape');

    await viewer(page).getByRole('button', { name: 'Apply 1 edit' }).click();
    await expect.poll(() => cell(page, 0, 'c2').textContent()).toBe('second');
    expect(await cell(page, 0, 'c2').getAttribute('class')).toContain('cell-modified');
    expect(
      await activeGrid(page)
        .getByRole('button', { name: /^Save 1 change/ })
        .count(),
    ).toBe(1);
    expect(await page.evaluate(() => window.__morvexStores!.tabStore.getState().dirtyTabs)).toEqual({
      [tableTabId('shop', 'main', 'main', 'orders')]: ['grid'],
    });

    // A second click on the open row's number closes the viewer.
    await rowNumber(page, 0).click();
    await expect.poll(() => viewer(page).count()).toBe(0);
  });
});

describe('the in-page search', () => {
  it('finds NULL cells by the word null, moves between them, and says "No results"', async () => {
    const { page } = world;
    await openTable(page, 'orders');
    await cell(page, 0, 'c2').click();
    await page.keyboard.press('Control+f');
    const input = page.getByPlaceholder('Search values in visible columns...');
    await expect.poll(() => input.evaluate((element) => element === document.activeElement)).toBe(true);

    await input.fill('null');
    await expect.poll(() => searchCount(page)).toBe('1 / 2');
    const marked = () =>
      activeGrid(page)
        .locator('.cell-search-match')
        .evaluateAll((cells) =>
          cells.map(
            (element) =>
              `${element.closest('.ag-row')?.getAttribute('row-index')}:${element.getAttribute('col-id')}:${element.classList.contains('cell-search-current')}`,
          ),
        );
    await expect.poll(marked).toEqual(['1:c2:true', '2:c1:false']);
    await page.keyboard.press('Enter');
    await expect.poll(() => searchCount(page)).toBe('2 / 2');
    await expect.poll(marked).toEqual(['1:c2:false', '2:c1:true']);

    await input.fill('no such value');
    await expect.poll(() => searchCount(page)).toBe('No results');
    expect(await page.getByRole('button', { name: 'Next match' }).isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Previous match' }).isDisabled()).toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('search').count()).toBe(0);
    expect(await activeGrid(page).locator('.cell-search-match').count()).toBe(0);
  });
});

describe('the cell menu', () => {
  it('lists its items in order and jumps along a foreign key to the referenced table, filtered', async () => {
    const { page } = world;
    await openTable(page, 'orders');
    const menuLabels = () => page.getByRole('menu').getByRole('menuitem').allTextContents();

    // No jump for an absent value.
    await cell(page, 2, 'c1').click({ button: 'right' });
    await expect.poll(menuLabels).toEqual(['View as JSON', 'Copy row as JSON', 'Copy as INSERT', 'Delete row']);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('menu').count()).toBe(0);

    await cell(page, 0, 'c1').click({ button: 'right' });
    await expect
      .poll(menuLabels)
      .toEqual(['View as JSON', 'Copy row as JSON', 'Copy as INSERT', 'Set customer_id to NULL', 'Delete row', 'Jump to customers.id = 3']);
    await page.getByRole('menuitem', { name: 'Jump to customers.id = 3' }).click();
    await expect.poll(() => tabBar(page)).toEqual({ titles: ['main.orders', 'main.customers'], active: 'main.customers' });
    await expect.poll(() => columnTexts(page, 'c1')).toEqual(["o'neil"]);

    // A second jump to the open tab filters it again with the new value.
    await page.locator('.tab-bar .tab', { hasText: 'main.orders' }).click();
    await cell(page, 1, 'c1').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Jump to customers.id = 1' }).click();
    await expect.poll(() => tabBar(page)).toEqual({ titles: ['main.orders', 'main.customers'], active: 'main.customers' });
    await expect.poll(() => columnTexts(page, 'c1')).toEqual(['ada']);

    // The one-shot filter is not kept for a reload: the tab comes back unfiltered.
    await expect.poll(() => page.evaluate(() => sessionStorage.getItem('morvex-open-tabs') ?? '')).toContain('main.customers');
    await page.reload();
    await expect.poll(() => columnTexts(page, 'c1')).toEqual(['ada', 'grace', "o'neil"]);
  });
});

describe('Copy as SQL', () => {
  it('writes one INSERT per shown row to the clipboard and says how many', async () => {
    const { page } = world;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: world.suite.origin });
    await openTable(page, 'orders');
    await activeGrid(page).getByRole('button', { name: 'Copy as SQL' }).click();
    await expect.poll(() => page.getByTestId('toast-success').textContent()).toContain('Copied 3 INSERT statements');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(ordersAsInserts.join('\n'));

    // A row marked for deletion is left out.
    await cell(page, 1, 'c2').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete row' }).click();
    await activeGrid(page).getByRole('button', { name: 'Copy as SQL' }).click();
    await expect.poll(() => page.getByTestId('toast-success').allTextContents()).toContainEqual(expect.stringContaining('Copied 2 INSERT statements'));
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe([ordersAsInserts[0], ordersAsInserts[2]].join('\n'));

    // The menu's own copy of one row, without a message.
    await cell(page, 2, 'c2').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Copy as INSERT' }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(ordersAsInserts[2]);
  });
});
