// The data grid in the built page against the real backend, on a SQLite table of 120 rows: counts and
// page texts, paging with the count asked only when needed (read from the requests the page sent),
// server sort on one and two columns, filters (a quote in the value, one the database refuses), and
// the measured time from opening a table to its first painted page and of scrolling a page.
import { execFileSync } from 'node:child_process';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { ConnectionConfig, FetchRowsRequest } from '../../src/lib/records';
import { tableTabId } from '../../src/lib/tabIds';
import { sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { writeSqliteFile } from '../fixtures/explorerCatalog';
import { gridRowCount, itemsScript } from '../fixtures/gridTable';
import { writeMeasurement } from './artifacts';
import { applyCondition as applyFilter } from './filterSteps';
import { useBrowserSuite } from './harness';
import { openTabs, startPage, tabRecord } from './pageStores';
import { useScratchDirectory } from './scratchFiles';

// Tall enough for the grid to draw all 50 rows of a page at once.
const world = useBrowserSuite({ width: 1280, height: 2100 });
const scratch = useScratchDirectory();

async function savedItems(): Promise<{ config: ConnectionConfig; file: string }> {
  const file = writeSqliteFile(scratch.path, 'items.db', itemsScript);
  const config = sqliteConnectionRecord('grid', 'Grid', { database: file });
  await world.suite.invoke('save_connection', { config });
  return { config, file };
}

function sqlite(file: string, sql: string): string[] {
  return execFileSync('sqlite3', [file, sql], { encoding: 'utf8' })
    .split('\n')
    .filter((line) => line !== '');
}

/** Every `fetch_rows` request the page sends, in order. */
function recordFetches(page: Page): FetchRowsRequest[] {
  const sent: FetchRowsRequest[] = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/ipc/fetch_rows')) sent.push((request.postDataJSON() as { request: FetchRowsRequest }).request);
  });
  return sent;
}

/** Connects through the store and opens the items table's tab, as the explorer would. */
async function openItemsTab(page: Page, config: ConnectionConfig) {
  await startPage(page);
  await page.evaluate((saved) => window.__morvexStores!.connectionStore.getState().connectTo(saved), config);
  const id = tableTabId(config.id, 'main', 'main', 'items');
  await openTabs(page, [tabRecord(id, 'main.items', { connectionId: config.id, table: 'items' })]);
  await page.locator('.grid-pagination-page').waitFor();
}

const grid = (page: Page) => page.locator('.data-grid-container');
const summary = (page: Page) => grid(page).locator('.grid-pagination-summary');
const pageText = (page: Page) => grid(page).locator('.grid-pagination-page');

/** The texts of one column's cells down the grid's body, in row order. */
function columnTexts(page: Page, colId: string): Promise<string[]> {
  return grid(page).evaluate((root, id) => {
    const rows = Array.from(root.querySelectorAll<HTMLElement>('.ag-grid-scrolling-container .ag-row'));
    rows.sort((a, b) => Number(a.getAttribute('row-index')) - Number(b.getAttribute('row-index')));
    return rows.map((row) => row.querySelector(`[col-id="${id}"]`)?.textContent ?? '');
  }, colId);
}

/** Waits for the grid to settle on a page whose summary reads `text`. */
async function expectSummary(page: Page, text: string, pages: string) {
  await expect.poll(() => summary(page).textContent()).toBe(text);
  await expect.poll(() => pageText(page).textContent()).toBe(pages);
  await grid(page).locator('.grid-body-loading').waitFor({ state: 'detached' });
}

/** Picks an auto-refresh interval from the toolbar's menu. */
async function chooseInterval(page: Page, label: string) {
  await grid(page)
    .getByRole('button', { name: /^Auto-refresh interval/ })
    .click();
  await page.getByRole('menuitemradio', { name: label, exact: true }).click();
  await grid(page)
    .getByRole('button', { name: `Auto-refresh interval: ${label}` })
    .waitFor();
}

const button = (page: Page, name: string) => grid(page).getByRole('button', { name, exact: true });
const header = (page: Page, colId: string) => grid(page).locator(`.ag-header-cell[col-id="${colId}"] .grid-column-header`);

describe('paging through a counted table', () => {
  it('counts on the first load and on a reload of the same page, never on a move to another page', async () => {
    const { page } = world;
    const { config } = await savedItems();
    const sent = recordFetches(page);
    await openItemsTab(page, config);
    await expectSummary(page, '120 rows · Showing 1 - 50', 'Page 1 of 3');
    await expect.poll(() => columnTexts(page, 'c0')).toEqual(Array.from({ length: 50 }, (_, index) => String(index + 1)));
    await chooseInterval(page, 'Off');

    await button(page, 'Next page').click();
    await expectSummary(page, '120 rows · Showing 51 - 100', 'Page 2 of 3');
    await button(page, 'Last page').click();
    await expectSummary(page, '120 rows · Showing 101 - 120', 'Page 3 of 3');
    await expect.poll(async () => (await columnTexts(page, 'c0')).at(-1)).toBe(String(gridRowCount));
    for (const name of ['Next page', 'Last page']) expect(await button(page, name).isDisabled()).toBe(true);

    await button(page, 'Refresh now').click();
    await expect.poll(() => sent.length).toBe(4);
    await expectSummary(page, '120 rows · Showing 101 - 120', 'Page 3 of 3');
    expect(sent.map(({ offset, limit, count, sort, filter }) => ({ offset, limit, count, sort, filter }))).toEqual([
      { offset: 0, limit: 50, count: true, sort: [], filter: null },
      { offset: 50, limit: 50, count: false, sort: [], filter: null },
      { offset: 100, limit: 50, count: false, sort: [], filter: null },
      { offset: 100, limit: 50, count: true, sort: [], filter: null },
    ]);
  });
});

describe('auto refresh', () => {
  it('skips the tick of a restarted schedule while a load is running, then refreshes the same page with a count', async () => {
    const { page } = world;
    const { config } = await savedItems();
    await openItemsTab(page, config);
    await expectSummary(page, '120 rows · Showing 1 - 50', 'Page 1 of 3');
    await chooseInterval(page, 'Off');

    // Requests reach the real backend only when the test lets them go.
    const held: (() => Promise<void>)[] = [];
    const sent: FetchRowsRequest[] = [];
    await page.route('**/ipc/fetch_rows', (route) => {
      sent.push((route.request().postDataJSON() as { request: FetchRowsRequest }).request);
      held.push(() => route.continue());
    });
    await button(page, 'Refresh now').click();
    await expect.poll(() => sent.length).toBe(1);

    // A new interval restarts the schedule, whose first tick comes at once: the running load keeps it out.
    await chooseInterval(page, '5s');
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(sent.length).toBe(1);

    await held.shift()!();
    await expectSummary(page, '120 rows · Showing 1 - 50', 'Page 1 of 3');
    await expect.poll(() => sent.length, { timeout: 8000 }).toBe(2);
    expect(sent[1]).toMatchObject({ offset: 0, count: true });
    await held.shift()!();
  });
});

describe('sorting on the server', () => {
  it('sorts by one column, then adds a second with Shift and shows its priority; a plain click starts over', async () => {
    const { page } = world;
    const { config, file } = await savedItems();
    const sent = recordFetches(page);
    await openItemsTab(page, config);
    await expectSummary(page, '120 rows · Showing 1 - 50', 'Page 1 of 3');
    await button(page, 'Next page').click();
    await expectSummary(page, '120 rows · Showing 51 - 100', 'Page 2 of 3');

    // grp is the third column (c2), name the second (c1).
    await header(page, 'c2').click();
    await expectSummary(page, '120 rows · Showing 1 - 50', 'Page 1 of 3');
    await expect.poll(() => columnTexts(page, 'c0')).toEqual(sqlite(file, 'SELECT id FROM items ORDER BY grp LIMIT 50'));
    expect(sent.at(-1)).toMatchObject({ offset: 0, count: true, sort: [{ column: 'grp', direction: 'asc' }] });

    await header(page, 'c1').click({ modifiers: ['Shift'] });
    await expect
      .poll(() => sent.at(-1)?.sort)
      .toEqual([
        { column: 'grp', direction: 'asc' },
        { column: 'name', direction: 'asc' },
      ]);
    await expect.poll(() => columnTexts(page, 'c0')).toEqual(sqlite(file, 'SELECT id FROM items ORDER BY grp, name LIMIT 50'));
    await expect(header(page, 'c1').locator('.grid-header-sort-priority').getAttribute('title')).resolves.toBe('Sort priority 2');
    expect(await header(page, 'c2').locator('.grid-header-sort-priority').count()).toBe(0);

    // Shift again turns the second key descending; a plain click on grp leaves grp alone, descending.
    await header(page, 'c1').click({ modifiers: ['Shift'] });
    await expect.poll(() => columnTexts(page, 'c0')).toEqual(sqlite(file, 'SELECT id FROM items ORDER BY grp, name DESC LIMIT 50'));
    await header(page, 'c2').click();
    await expect.poll(() => sent.at(-1)?.sort).toEqual([{ column: 'grp', direction: 'desc' }]);
    await expect.poll(() => header(page, 'c1').locator('.grid-header-sort-arrow').count()).toBe(0);
    await expectSummary(page, '120 rows · Showing 1 - 50', 'Page 1 of 3');
  });
});

describe('a column dropped underneath a sorted grid', () => {
  it('keeps the sort arrow on the sorted column, which has moved one place to the left', async () => {
    const { page } = world;
    const { config, file } = await savedItems();
    const sent = recordFetches(page);
    await openItemsTab(page, config);
    await expectSummary(page, '120 rows · Showing 1 - 50', 'Page 1 of 3');
    await chooseInterval(page, 'Off');
    const arrows = () =>
      grid(page)
        .locator('.ag-header-cell')
        .evaluateAll((cells) =>
          cells.flatMap((cell) => {
            const arrow = cell.querySelector('.grid-header-sort-arrow');
            return arrow ? [`${cell.querySelector('.grid-column-header-name')?.textContent}:${arrow.getAttribute('aria-label')}`] : [];
          }),
        );

    await header(page, 'c3').click();
    await expect.poll(arrows).toEqual(['qty:ascending']);
    sqlite(file, 'ALTER TABLE items DROP COLUMN name');
    await page.evaluate((id) => window.__morvexStores!.connectionStore.getState().invalidateSchema(id), config.id);
    await expect.poll(() => grid(page).locator('.ag-header-cell .grid-column-header-name').allTextContents()).toEqual(['id', 'grp', 'qty', 'note']);
    expect(await arrows()).toEqual(['qty:ascending']);
    expect(sent.at(-1)?.sort).toEqual([{ column: 'qty', direction: 'asc' }]);
  });
});

const applyCondition = (page: Page, column: string, operator: string, value: string) => applyFilter(page, grid(page), column, operator, value);

describe('filtering on the server', () => {
  it('finds the row whose value holds a single quote, counting afresh from the first page', async () => {
    const { page } = world;
    const { config } = await savedItems();
    const sent = recordFetches(page);
    await openItemsTab(page, config);
    await button(page, 'Next page').click();
    await expectSummary(page, '120 rows · Showing 51 - 100', 'Page 2 of 3');

    await applyCondition(page, 'name', '=', "O'Brien");
    await expectSummary(page, '1 rows', 'Page 1 of 1');
    await expect.poll(() => columnTexts(page, 'c0')).toEqual(['7']);
    expect(sent.at(-1)).toMatchObject({ offset: 0, count: true, filter: `"name" = 'O''Brien'` });
    expect(await button(page, 'Filter (active)').count()).toBe(1);
  });

  it('shows the reason of a filter the database refuses, keeping the rows, the bar and its condition', async () => {
    const { page } = world;
    const { config } = await savedItems();
    await openItemsTab(page, config);
    await expectSummary(page, '120 rows · Showing 1 - 50', 'Page 1 of 3');

    // SQLite refuses LIKE patterns longer than 50,000 bytes.
    const pattern = '%'.repeat(50_001);
    await applyCondition(page, 'note', 'LIKE', pattern);
    const banner = grid(page).getByRole('alert');
    await expect.poll(() => banner.textContent()).toMatch(/LIKE or GLOB pattern too complex/);
    expect(await summary(page).textContent()).toBe('120 rows · Showing 1 - 50');
    await expect.poll(async () => (await columnTexts(page, 'c0')).length).toBe(50);
    expect(await grid(page).getByRole('textbox', { name: 'Value' }).inputValue()).toBe(pattern);

    await banner.getByRole('button', { name: 'Dismiss error' }).click();
    expect(await banner.count()).toBe(0);
  });
});

describe('a filter handed to the tab by a foreign-key jump', () => {
  it('is applied as one condition row each time it arrives, also with the same value again', async () => {
    const { page } = world;
    const { config } = await savedItems();
    const sent = recordFetches(page);
    await openItemsTab(page, config);
    await expectSummary(page, '120 rows · Showing 1 - 50', 'Page 1 of 3');
    const id = tableTabId(config.id, 'main', 'main', 'items');
    // What a jump from another table's cell asks of the tab store.
    const jump = (value: unknown, nonce: number) =>
      openTabs(page, [tabRecord(id, 'main.items', { connectionId: config.id, table: 'items', initialFilter: { column: 'grp', value, nonce } })]);

    await jump(1, 1);
    await expectSummary(page, '40 rows', 'Page 1 of 1');
    expect(sent.at(-1)).toMatchObject({ offset: 0, count: true, filter: '"grp" = 1' });
    const bar = grid(page).locator('.filter-bar');
    expect(await bar.getByRole('textbox', { name: 'Value' }).inputValue()).toBe('1');

    await bar.getByRole('button', { name: 'Clear' }).click();
    await expectSummary(page, '120 rows · Showing 1 - 50', 'Page 1 of 3');
    await jump(1, 2);
    await expectSummary(page, '40 rows', 'Page 1 of 1');
    await jump(null, 3);
    await expectSummary(page, '0 rows', 'Page 1 of 1');
    expect(sent.at(-1)).toMatchObject({ filter: '"grp" IS NULL' });
    for (const name of ['First page', 'Previous page', 'Next page', 'Last page']) expect(await button(page, name).isDisabled()).toBe(true);
  });
});

describe('selecting rows', () => {
  it('toggles rows with Ctrl+click, adds with Shift+click, selects all with Ctrl+A, clears with Escape, and Delete marks the selection', async () => {
    const { page } = world;
    const { config } = await savedItems();
    await openItemsTab(page, config);
    await expectSummary(page, '120 rows · Showing 1 - 50', 'Page 1 of 3');
    const cell = (row: number) => grid(page).locator(`.ag-grid-scrolling-container .ag-row[row-index="${row}"] [col-id="c1"]`);
    const selected = () => grid(page).locator('.ag-grid-scrolling-container .ag-row.row-multi-selected').count();

    await cell(2).click({ modifiers: ['Control'] });
    await cell(4).click({ modifiers: ['Control'] });
    await cell(6).click({ modifiers: ['Shift'] });
    await cell(4).click({ modifiers: ['Control'] });
    await button(page, 'Delete 2 rows').waitFor();
    expect(await selected()).toBe(2);

    await page.keyboard.press('Escape');
    await expect.poll(selected).toBe(0);
    expect(await button(page, 'Delete 2 rows').count()).toBe(0);

    await cell(0).click();
    await page.keyboard.press('Control+a');
    await button(page, 'Delete 50 rows').waitFor();
    await cell(0).click({ modifiers: ['Control'] });
    await button(page, 'Delete 49 rows').waitFor();
    await page.keyboard.press('Delete');
    await expect.poll(() => columnTexts(page, '__rowNumber')).toEqual(['1', ...Array.from({ length: 49 }, () => '−')]);
    expect(await selected()).toBe(0);
    await grid(page).getByRole('button', { name: 'Save 49 changes' }).waitFor();
  });
});

describe('text from the database', () => {
  it('shows markup in names and values as the characters they are', async () => {
    const { page } = world;
    const file = writeSqliteFile(
      scratch.path,
      'markup.db',
      `CREATE TABLE items (id INTEGER PRIMARY KEY, "<b>tag</b>" TEXT);
INSERT INTO items VALUES (1, '<img src=x onerror="document.title=1">'), (2, '&amp; <i>x</i>');`,
    );
    const config = sqliteConnectionRecord('markup', 'Markup', { database: file });
    await world.suite.invoke('save_connection', { config });
    await openItemsTab(page, config);
    await expect.poll(() => columnTexts(page, 'c1')).toEqual(['<img src=x onerror="document.title=1">', '&amp; <i>x</i>']);
    expect(await header(page, 'c1').locator('.grid-column-header-name').textContent()).toBe('<b>tag</b>');
    expect(await grid(page).locator('img, i, b').count()).toBe(0);
  });
});

describe('speed, measured', () => {
  it('records the time from a double click on the table to its first page painted, and of scrolling the page', async () => {
    const { page } = world;
    const { config } = await savedItems();
    await page.setViewportSize({ width: 1280, height: 720 });
    await startPage(page);
    const tree = page.getByRole('tree', { name: 'Connections' });
    const treeRow = (name: string) => tree.getByRole('treeitem', { name, exact: true });
    await treeRow(config.name).dblclick();
    await treeRow('Tables').click();
    await treeRow('items').waitFor();

    // Both instants are taken in the page: the double click's event and the first frame after the
    // first row of the grid's body appears.
    await page.evaluate(() => {
      const marks: Record<string, number> = {};
      (window as unknown as { __gridMarks: Record<string, number> }).__gridMarks = marks;
      document.addEventListener('dblclick', () => (marks.clicked = performance.now()), { capture: true, once: true });
      const observer = new MutationObserver(() => {
        if (!document.querySelector('.data-grid-container .ag-grid-scrolling-container .ag-row .ag-cell')) return;
        observer.disconnect();
        requestAnimationFrame(() => (marks.painted = performance.now()));
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
    await treeRow('items').dblclick();
    await page.waitForFunction(() => (window as unknown as { __gridMarks: { painted?: number } }).__gridMarks.painted !== undefined);
    const marks = await page.evaluate(() => (window as unknown as { __gridMarks: { clicked: number; painted: number } }).__gridMarks);
    await expectSummary(page, '120 rows · Showing 1 - 50', 'Page 1 of 3');

    // Scrolling: the body scrolled from top to bottom in steps of one frame each.
    const scrolling = await grid(page).evaluate(async (root) => {
      const viewport = root.querySelector<HTMLElement>('.ag-grid-viewport')!;
      const frame = () => new Promise<number>((done) => requestAnimationFrame(done));
      const steps = 20;
      const distance = viewport.scrollHeight - viewport.clientHeight;
      const frameTimes: number[] = [];
      let previous = await frame();
      const start = previous;
      for (let step = 1; step <= steps; step += 1) {
        viewport.scrollTop = (distance * step) / steps;
        const now = await frame();
        frameTimes.push(now - previous);
        previous = now;
      }
      const lastRowDrawn = root.querySelector('.ag-grid-scrolling-container .ag-row[row-index="49"]') !== null;
      return { steps, distancePx: distance, totalMs: previous - start, longestFrameMs: Math.max(...frameTimes), lastRowDrawn };
    });
    expect(scrolling.lastRowDrawn).toBe(true);

    const measured = {
      rows: gridRowCount,
      pageSize: 50,
      clickToFirstPagePaintedMs: Math.round((marks.painted - marks.clicked) * 10) / 10,
      scrollPage: scrolling,
    };
    writeMeasurement('data-grid-first-page-and-scroll.json', measured);
  });
});
