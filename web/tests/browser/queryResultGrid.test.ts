// The query result grid against the real backend on SQLite files, hosted by a bench page that runs
// statements as the console does and by the query console itself: a plain single-table SELECT edited,
// extended and cut down, saved as one change set that lands in the file, then run again; every
// read-only reason on the badge; a refused save that keeps the edits; the menu, keys, viewer and
// search; and the time from a 50,000-row answer's arrival to the grid painted.
import { execFileSync } from 'node:child_process';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ConnectionConfig } from '../../src/lib/records';
import { sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { writeMeasurement } from './artifacts';
import { useBrowserSuite } from './harness';
import { buildBench, type KitBench } from './kitFixture';
import { recordCommands } from './pageCommands';
import { openTabs, startPage, tabRecord } from './pageStores';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1280, height: 800 });
const scratch = useScratchDirectory();
let bench: KitBench;

beforeAll(async () => {
  bench = await buildBench(world.suite.origin, 'resultGrid', '__resultBench');
}, 120_000);
afterAll(async () => {
  await bench?.remove();
});

const shopScript = `
  CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER, note TEXT);
  INSERT INTO items (name, qty, note) VALUES ('Widget', 3, '<b>bold</b>'), ('Bolt', 10, NULL), ('Nut', 7, 'spare');
  CREATE TABLE log (at TEXT, line TEXT);
  INSERT INTO log VALUES ('09:00', 'up');
`;

/** A SQLite file made by the sqlite3 tool, saved as connection `shop`. */
async function savedShop(script: string): Promise<{ file: string; config: ConnectionConfig }> {
  const file = scratch.sqliteFile('shop.db', script);
  const config = sqliteConnectionRecord('shop', 'Shop', { database: file });
  await world.suite.invoke('save_connection', { config });
  return { file, config };
}

/** The shop connected and the bench open on it. */
async function openShop(page: Page, script = shopScript): Promise<string> {
  const { file, config } = await savedShop(script);
  await world.suite.invoke('connect', { config });
  await bench.open(page, { 'morvex-zoom': '100' });
  return file;
}

/** The page itself with the shop connected from its store and a query tab open on it. */
async function openConsole(page: Page, config: ConnectionConfig): Promise<void> {
  await startPage(page);
  await page.evaluate((config) => window.__morvexStores!.connectionStore.getState().connectTo(config), config);
  await openTabs(page, [tabRecord('q1', 'Query - main', { type: 'query', connectionId: 'shop', database: 'main', schema: '' })]);
}

async function runInConsole(page: Page, sql: string): Promise<void> {
  await page.locator('.query-editor-zoom textarea').focus();
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(sql);
  await page.keyboard.press('Control+Enter');
}

function sqlite(file: string, sql: string): string {
  return execFileSync('sqlite3', [file, sql]).toString().trim();
}

function run(page: Page, sql: string, note?: string) {
  return page.evaluate(({ sql, note }) => window.__resultBench!.run('shop', sql, { note }), { sql, note });
}

const cell = (page: Page, rowIdx: number, colIdx: number): Locator => page.locator(`.result-grid-body .ag-row[row-id="${rowIdx}"] [col-id="c${colIdx}"]`);
const badge = (page: Page) => page.locator('.result-updatable-badge');
const toasts = (page: Page) => page.locator('.toast').allTextContents();

async function typeInto(page: Page, target: Locator, text: string) {
  await target.dblclick();
  const editor = page.locator('.result-grid-body .ag-cell-editor input, .ag-popup-editor textarea').first();
  await editor.fill(text);
  await editor.press('Enter');
}

/** The texts of the result's columns (the row numbers left out), row by row in shown order. */
function shownRows(page: Page): Promise<string[][]> {
  return page.$$eval('.result-grid-body .ag-row', (rows) =>
    rows
      .sort((a, b) => Number(a.getAttribute('row-index')) - Number(b.getAttribute('row-index')))
      .map((row) => Array.from(row.querySelectorAll('.ag-cell[col-id^="c"]'), (cell) => cell.textContent ?? ''))
      .filter((texts) => texts.length > 0),
  );
}

describe('an editable result', () => {
  it('edits a cell, adds a row and deletes one, then saves them in one change set that lands in the file and runs the statement again', async () => {
    const { page } = world;
    const file = await openShop(page);
    await run(page, 'SELECT id, name, qty, note FROM items ORDER BY id');
    await page.locator('.result-header-type').first().waitFor();
    expect(await badge(page).textContent()).toBe('Editable');
    expect(await badge(page).getAttribute('title')).toBe('Editable: main.items (PK: id)');
    // Text from the database stays text: no element is made of it.
    await expect.poll(() => cell(page, 0, 3).textContent()).toBe('<b>bold</b>');
    expect(await page.locator('.result-grid-body b').count()).toBe(0);

    await typeInto(page, cell(page, 0, 1), 'Widget v2');
    await page.getByRole('button', { name: 'Add Row' }).click();
    await expect.poll(() => cell(page, 3, 0).textContent()).toBe('auto');
    await typeInto(page, cell(page, 3, 1), 'Gadget');
    await typeInto(page, cell(page, 3, 2), '5');
    await cell(page, 2, 1).click({ modifiers: ['Control'] });
    await page.getByRole('button', { name: 'Delete 1 row' }).click();
    expect(await page.locator('.result-grid-body .row-deleted').count()).toBeGreaterThan(0);
    expect(await page.locator('.result-save-btn').textContent()).toBe('Save 3 changes');
    const dirty = () => page.evaluate(() => window.__morvexStores!.tabStore.getState().dirtyTabs['query-tab'] ?? []);
    expect(await dirty()).toEqual(['results']);

    const sent = recordCommands(page);
    await page.locator('.result-save-btn').click();
    await expect.poll(() => page.evaluate(() => window.__resultBench!.reruns)).toBe(1);
    await expect.poll(() => page.locator('.result-save-btn').count()).toBe(0);

    expect(sent.map(({ command }) => command)).toEqual(['apply_changes', 'execute_query']);
    expect(sent[0].args).toEqual({
      changes: {
        connection_id: 'shop',
        database: 'main',
        schema: 'main',
        table: 'items',
        updates: [{ row_index: 0, column_name: 'name', old_value: 'Widget', new_value: 'Widget v2', primary_key_values: [['id', 1]] }],
        inserts: [
          {
            values: [
              ['name', 'Gadget'],
              ['qty', 5],
            ],
          },
        ],
        deletes: [{ primary_key_values: [['id', 3]] }],
      },
    });
    expect(sqlite(file, 'SELECT id, name, qty, note FROM items ORDER BY id')).toBe('1|Widget v2|3|<b>bold</b>\n2|Bolt|10|\n4|Gadget|5|');
    await expect
      .poll(() => shownRows(page))
      .toEqual([
        ['1', 'Widget v2', '3', '<b>bold</b>'],
        ['2', 'Bolt', '10', 'NULL'],
        ['4', 'Gadget', '5', 'NULL'],
      ]);
    expect(await toasts(page)).toContain('Saved 3 changes');
    expect(await dirty()).toEqual([]);
  });

  it('keeps every edit when the save is refused, and shows the backend text', async () => {
    const { page } = world;
    const file = await openShop(page);
    await run(page, 'SELECT * FROM items');
    await page.locator('.result-header-type').first().waitFor();
    await typeInto(page, cell(page, 1, 2), '11');
    await expect.poll(() => page.locator('.result-save-btn').textContent()).toBe('Save 1 change');
    sqlite(file, 'DELETE FROM items WHERE id = 2');

    await page.locator('.result-save-btn').click();
    await expect.poll(() => toasts(page)).toContainEqual(expect.stringMatching(/^Cannot update row \(id = 2\): no matching row was found/));
    expect(await page.locator('.result-save-btn').textContent()).toBe('Save 1 change');
    await expect.poll(() => cell(page, 1, 2).textContent()).toBe('11');
    expect(await page.evaluate(() => window.__resultBench!.reruns)).toBe(0);
    expect(sqlite(file, 'SELECT count(*) FROM items')).toBe('2');
  });
});

describe('edits of key columns and of sorted rows', () => {
  it('saves a new key together with another cell of the same row', async () => {
    const { page } = world;
    const file = await openShop(page);
    await run(page, 'SELECT id, name, qty FROM items ORDER BY id');
    await page.locator('.result-header-type').first().waitFor();
    await typeInto(page, cell(page, 1, 0), '20');
    await typeInto(page, cell(page, 1, 2), '11');
    await page.locator('.result-save-btn').click();
    await expect.poll(() => page.evaluate(() => window.__resultBench!.reruns)).toBe(1);
    expect(sqlite(file, 'SELECT id, name, qty FROM items ORDER BY id')).toBe('1|Widget|3\n3|Nut|7\n20|Bolt|11');
  });

  it("reads the table's key again for a new run, so a key changed meanwhile is never used", async () => {
    const { page } = world;
    const file = await openShop(page);
    await run(page, 'SELECT id, name FROM items ORDER BY id');
    await expect.poll(() => badge(page).getAttribute('title')).toBe('Editable: main.items (PK: id)');
    // Another program rebuilds the table: the key is now "code", and ids repeat.
    sqlite(
      file,
      `DROP TABLE items; CREATE TABLE items (id INTEGER, name TEXT, code TEXT PRIMARY KEY);
      INSERT INTO items VALUES (1, 'Widget', 'w'), (1, 'Bolt', 'b');`,
    );
    await run(page, 'SELECT id, name FROM items ORDER BY id');
    await expect.poll(() => badge(page).getAttribute('title')).toBe('Read-only: primary key column (code) not in result');
    await cell(page, 0, 1).dblclick();
    expect(await page.locator('.result-grid-body .ag-cell-editor, .ag-popup-editor').count()).toBe(0);
  });

  it('after a sort, Shift selects the rows shown between the clicks and deletes exactly those', async () => {
    const { page } = world;
    const file = await openShop(page);
    await run(page, 'SELECT id, name FROM items');
    const nameHeader = page.locator('.result-header-name', { hasText: 'name' });
    await nameHeader.click();
    await nameHeader.click();
    await expect
      .poll(() => shownRows(page))
      .toEqual([
        ['1', 'Widget'],
        ['3', 'Nut'],
        ['2', 'Bolt'],
      ]);
    const shown = (position: number) => page.locator(`.result-grid-body .ag-row[row-index="${position}"] [col-id="c1"]`);
    await shown(0).click();
    await shown(1).click({ modifiers: ['Shift'] });
    const deleteSelected = page.locator('.btn-delete-selected');
    expect((await deleteSelected.textContent())?.trim()).toBe('Delete 2 rows');
    await deleteSelected.click();
    await page.locator('.result-save-btn').click();
    await expect.poll(() => page.evaluate(() => window.__resultBench!.reruns)).toBe(1);
    expect(sqlite(file, 'SELECT id, name FROM items')).toBe('2|Bolt');
  });
});

describe('in the query console', () => {
  it('saves the edits of a result and the console runs the statement again', async () => {
    const { page } = world;
    const { file, config } = await savedShop(shopScript);
    await openConsole(page, config);
    const sql = 'SELECT id, name, qty FROM items ORDER BY id';
    await runInConsole(page, sql);
    await expect.poll(() => badge(page).getAttribute('title')).toBe('Editable: main.items (PK: id)');

    await typeInto(page, cell(page, 1, 2), '12');
    await page.getByRole('button', { name: 'Add Row' }).click();
    await typeInto(page, cell(page, 3, 1), 'Washer');
    await cell(page, 0, 1).click({ modifiers: ['Control'] });
    await page.getByRole('button', { name: 'Delete 1 row' }).click();
    const sent = recordCommands(page);
    await page.locator('.result-save-btn').click();
    await expect
      .poll(() => shownRows(page))
      .toEqual([
        ['2', 'Bolt', '12'],
        ['3', 'Nut', '7'],
        ['4', 'Washer', 'NULL'],
      ]);
    const calls = sent.filter(({ command }) => command === 'apply_changes' || command === 'execute_query');
    expect(calls.map(({ command }) => command)).toEqual(['apply_changes', 'execute_query']);
    expect((calls[1].args as { request: { sql: string } }).request.sql).toBe(sql);
    expect(sqlite(file, 'SELECT id, name, qty FROM items ORDER BY id')).toBe('2|Bolt|12\n3|Nut|7\n4|Washer|');
    expect(await page.locator('.result-save-btn').count()).toBe(0);
  });
});

describe('the cell menu, the keys and the JSON viewer', () => {
  const ownersScript = `
    CREATE TABLE owners (id INTEGER PRIMARY KEY, name TEXT);
    INSERT INTO owners VALUES (1, 'Ann');
    CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, owner_id INTEGER REFERENCES owners(id), note TEXT);
    INSERT INTO items VALUES (1, 'Widget', 1, 'a'), (2, 'Bolt', NULL, 'b'), (3, 'Nut', 1, 'c');
  `;
  const menuItem = (page: Page, name: string) => page.getByRole('menu', { name: 'Row actions' }).getByRole('menuitem', { name, exact: true });

  it('records Set NULL, a viewer edit, a deletion by keys and an added row, copies an INSERT and discards them all', async () => {
    const { page } = world;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: world.suite.origin });
    await openShop(page, ownersScript);
    await run(page, 'SELECT id, name, owner_id, note FROM items');
    await page.locator('.result-header-type').first().waitFor();

    await cell(page, 0, 3).click({ button: 'right' });
    await menuItem(page, 'Set note to NULL').click();
    await expect.poll(() => cell(page, 0, 3).textContent()).toBe('NULL');

    await cell(page, 1, 1).click({ button: 'right' });
    await menuItem(page, 'View as JSON').click();
    const viewer = page.locator('.row-detail-panel');
    await viewer.getByText('"Bolt"').dblclick();
    await viewer.locator('textarea').fill('Bolt M4');
    await viewer.locator('textarea').press('Enter');
    await viewer.getByRole('button', { name: 'Apply 1 edit' }).click();
    await expect.poll(() => cell(page, 1, 1).textContent()).toBe('Bolt M4');

    await cell(page, 2, 1).click();
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Delete');
    await expect.poll(() => page.locator('.result-grid-body .row-deleted').count()).toBeGreaterThanOrEqual(3);
    await cell(page, 2, 1).click({ button: 'right' });
    await menuItem(page, 'Undo delete').click();

    await page.getByRole('button', { name: 'Add Row' }).click();
    await cell(page, 3, 1).click({ button: 'right' });
    await menuItem(page, 'Copy as INSERT').click();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('INSERT INTO "items" DEFAULT VALUES;');

    // Two fetched rows deleted (their edits no longer count), one added row.
    expect(await page.locator('.result-save-btn').textContent()).toBe('Save 3 changes');
    await page.getByRole('button', { name: 'Discard' }).click();
    expect(await page.locator('.result-save-btn').count()).toBe(0);
    // The grid draws the rows it is given in a frame of its own, after the toolbar's.
    await expect
      .poll(() => shownRows(page))
      .toEqual([
        ['1', 'Widget', '1', 'a'],
        ['2', 'Bolt', 'NULL', 'b'],
        ['3', 'Nut', '1', 'c'],
      ]);
  });

  it('jumps along a foreign key to the referenced table, filtered on the value', async () => {
    const { page } = world;
    await openShop(page, ownersScript);
    await run(page, 'SELECT * FROM items');
    await page.locator('.result-header-fk').waitFor();
    await cell(page, 1, 1).click({ button: 'right' });
    expect(
      await page
        .getByRole('menu', { name: 'Row actions' })
        .getByText(/^Jump to/)
        .count(),
    ).toBe(0);
    await page.keyboard.press('Escape');
    await cell(page, 2, 1).click({ button: 'right' });
    await menuItem(page, 'Jump to owners.id = 1').click();
    const opened = await page.evaluate(() => {
      const { tabs, activeTabId } = window.__morvexStores!.tabStore.getState();
      const tab = tabs.find((candidate) => candidate.id === activeTabId);
      return (
        tab && {
          type: tab.type,
          title: tab.title,
          table: tab.table,
          subTab: tab.subTab,
          filter: tab.initialFilter && [tab.initialFilter.column, tab.initialFilter.value],
        }
      );
    });
    expect(opened).toEqual({ type: 'table', title: 'main.owners', table: 'owners', subTab: 'data', filter: ['id', 1] });
    expect(await toasts(page)).toContain('Opened owners — filter by id = 1');
  });
});

describe('the keys', () => {
  it('act only while the tab is the active one', async () => {
    const { page } = world;
    await openShop(page);
    await run(page, 'SELECT * FROM items');
    await page.evaluate(() => window.__resultBench!.setActive(false));
    await cell(page, 0, 1).click();
    await page.keyboard.press('Control+f');
    await page.keyboard.press('Control+a');
    expect(await page.locator('.grid-search-bar').count()).toBe(0);
    expect(await page.locator('.result-grid-body .row-multi-selected').count()).toBe(0);

    await page.evaluate(() => window.__resultBench!.setActive(true));
    await cell(page, 0, 1).click();
    await page.keyboard.press('Control+a');
    await expect.poll(() => page.getByRole('button', { name: 'Delete 3 rows' }).count()).toBe(1);
    await page.keyboard.press('Escape');
    expect(await page.getByRole('button', { name: /^Delete/ }).count()).toBe(0);
    await page.keyboard.press('Control+f');
    await page.getByPlaceholder('Search results...').waitFor();
  });
});

describe('what the grid draws', () => {
  it('keeps names and values that look like markup as text', async () => {
    const { page } = world;
    await openShop(page);
    await run(page, `SELECT note AS "<i>n</i>", '<img src=x>' AS v FROM items WHERE id = 1`);
    const headers = await page.locator('.result-grid-body .ag-header-cell').allTextContents();
    expect(headers.map((text) => text.trim())).toEqual(['#', '<i>n</i>', 'v']);
    expect(await shownRows(page)).toEqual([['<b>bold</b>', '<img src=x>']]);
    expect(await page.locator('.result-grid-body i, .result-grid-body img, .result-grid-body b').count()).toBe(0);
  });

  it('shows "No rows" for a result with columns and no rows, which still takes a new row', async () => {
    const { page } = world;
    await openShop(page);
    await run(page, 'SELECT * FROM items WHERE id > 100');
    expect(await page.locator('.result-no-rows').textContent()).toBe('No rows');
    await expect.poll(() => badge(page).textContent()).toBe('Editable');
    await page.getByRole('button', { name: 'Add Row' }).click();
    await expect.poll(() => cell(page, 0, 0).textContent()).toBe('auto');
  });
});

describe('a read-only result', () => {
  it.each([
    ['a column selected twice', 'SELECT id, name, name FROM items', undefined, "Read-only: result has columns that aren't plain columns of the table"],
    ['the key left out', 'SELECT name, qty FROM items', undefined, 'Read-only: primary key column (id) not in result'],
    ['a table without a key', 'SELECT at, line FROM log', undefined, 'Read-only: table has no primary key'],
    ['a complex query', 'SELECT count(*) AS n FROM items', undefined, 'Read-only: complex query or non-SELECT'],
    ['a table that could not be resolved', 'SELECT * FROM items', 'Read-only: "items" is in several schemas', 'Read-only: "items" is in several schemas'],
  ])('%s: the badge says why and nothing can be edited', async (_case, sql, note, title) => {
    const { page } = world;
    await openShop(page);
    await run(page, sql, note);
    await expect.poll(() => badge(page).getAttribute('title')).toBe(title);
    expect(await badge(page).textContent()).toBe('Read-only');
    expect(await page.getByRole('button', { name: 'Add Row' }).count()).toBe(0);
    await cell(page, 0, 0).dblclick();
    expect(await page.locator('.result-grid-body .ag-cell-editor, .ag-popup-editor').count()).toBe(0);
  });
});

describe('search', () => {
  it('finds cells by their shown text, NULL as null, and wraps with Enter and Shift+Enter', async () => {
    const { page } = world;
    await openShop(page);
    await run(page, 'SELECT * FROM items');
    await cell(page, 0, 1).click();
    await page.keyboard.press('Control+f');
    const field = page.getByPlaceholder('Search results...');
    await field.fill('null');
    const counter = page.locator('.grid-search-count');
    await expect.poll(() => counter.textContent()).toBe('1 / 1');
    await field.fill('E');
    await expect.poll(() => counter.textContent()).toBe('1 / 2');
    await field.press('Enter');
    expect(await counter.textContent()).toBe('2 / 2');
    await field.press('Enter');
    expect(await counter.textContent()).toBe('1 / 2');
    await field.press('Shift+Enter');
    expect(await counter.textContent()).toBe('2 / 2');
    expect(await page.locator('.result-grid-body .cell-search-current').textContent()).toBe('spare');
    await field.press('Escape');
    expect(await page.locator('.grid-search-bar').count()).toBe(0);
  });

  it('goes down the rows in the order shown after a sort', async () => {
    const { page } = world;
    await openShop(page);
    await run(page, 'SELECT id, name FROM items');
    const nameHeader = page.locator('.result-header-name', { hasText: 'name' });
    await nameHeader.click();
    await nameHeader.click();
    await expect
      .poll(() => shownRows(page))
      .toEqual([
        ['1', 'Widget'],
        ['3', 'Nut'],
        ['2', 'Bolt'],
      ]);
    await cell(page, 0, 1).click();
    await page.keyboard.press('Control+f');
    const field = page.getByPlaceholder('Search results...');
    await field.fill('t');
    const current = page.locator('.result-grid-body .cell-search-current');
    const visited = [];
    for (let step = 0; step < 3; step += 1) {
      await expect.poll(() => page.locator('.grid-search-count').textContent()).toBe(`${step + 1} / 3`);
      visited.push(await current.textContent());
      await field.press('Enter');
    }
    expect(visited).toEqual(['Widget', 'Nut', 'Bolt']);
  });
});

declare global {
  interface Window {
    /** When the console's grid was painted with the rows being measured. */
    __paintedAt?: number;
    /** Every text the console's first shown cell (first row, first column) took, in order. */
    __firstCellTexts?: string[];
  }
}

/** A table of `rows` rows: id 1..rows, a name, an amount, a date and a note that some rows lack. */
const bigTableScript = (rows: number) =>
  `CREATE TABLE big (id INTEGER PRIMARY KEY, name TEXT, amount REAL, created TEXT, note TEXT);
   WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows})
   INSERT INTO big SELECT i, 'name ' || i, i * 1.25, date('2026-01-01', '+' || (i % 365) || ' days'), CASE WHEN i % 3 = 0 THEN NULL ELSE 'note ' || i END FROM n;`;

/** Records every text the first shown cell takes from now on, as each frame would show it. */
function watchFirstCell(page: Page): Promise<void> {
  return page.evaluate(() => {
    const texts: string[] = (window.__firstCellTexts = []);
    const first = () => document.querySelector('.result-grid-body .ag-row[row-index="0"] [col-id="c0"]')?.textContent ?? null;
    const note = () => {
      const text = first();
      if (text !== null && text !== texts.at(-1)) texts.push(text);
    };
    note();
    new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
}

/** The row numbers of the rows the console's grid draws, in shown order. */
function drawnRowNumbers(page: Page): Promise<number[]> {
  return page.$$eval('.result-grid-body .ag-row [col-id="__rownum"]', (cells) =>
    cells
      .map((cell) => ({ index: Number(cell.closest('.ag-row')!.getAttribute('row-index')), number: Number(cell.textContent) }))
      .sort((a, b) => a.index - b.index)
      .map((row) => row.number),
  );
}

/** How many rows the console's grid holds, from the height of its rows (32 px each). */
function gridRowCount(page: Page): Promise<number> {
  return page.$eval('.result-grid-body .ag-grid-scrolling-container', (container) =>
    Math.round(parseFloat((container as HTMLElement).style.height || '0') / 32),
  );
}

describe('50,000 rows', () => {
  it('measures the time from the answer to the grid painted, into the test artifacts', { timeout: 60_000 }, async () => {
    const { page } = world;
    const rows = 50_000;
    const { config } = await savedShop(bigTableScript(rows));
    await world.suite.invoke('connect', { config });
    await bench.open(page, { 'morvex-zoom': '100' });
    const first = await run(page, 'SELECT * FROM big ORDER BY id');
    // The machine is shared: several replacements give a spread rather than one lucky or unlucky time.
    const replaced: { arrivalToPaintMs: number; rows: number }[] = [];
    for (const order of ['DESC', 'ASC', 'DESC']) replaced.push(await run(page, `SELECT * FROM big ORDER BY id ${order}`));
    expect([first.rows, ...replaced.map((timed) => timed.rows)]).toEqual([rows, rows, rows, rows]);
    // An edit on the long result, from Enter to the cell shown as changed (driver round trips included).
    await page.locator('.result-header-type').first().waitFor();
    await cell(page, 0, 1).dblclick();
    const editor = page.locator('.ag-popup-editor textarea');
    await editor.fill('renamed');
    const editStarted = Date.now();
    await editor.press('Enter');
    await page.locator(`.result-grid-body [row-id="0"] .cell-modified`).waitFor();
    const cellEditToShownMs = Date.now() - editStarted;
    // A row added to a long result comes after every fetched row and is brought into view.
    await page.getByRole('button', { name: 'Add Row' }).click();
    await expect.poll(() => cell(page, rows, 0).textContent()).toBe('auto');
    expect(await cell(page, rows, 0).isVisible()).toBe(true);

    // The same in the query console: from the answer's last byte (the page's own record of the
    // request) to the frame that shows its first row painted.
    await openConsole(page, config);
    await page.evaluate(() => {
      const check = () => {
        const shown = document.querySelector('.result-grid-body .ag-row[row-index="0"] [col-id="c0"]')?.textContent === '1';
        if (shown) setTimeout(() => (window.__paintedAt = performance.now()), 0);
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    });
    await runInConsole(page, 'SELECT * FROM big ORDER BY id');
    await page.waitForFunction(() => window.__paintedAt !== undefined, undefined, { timeout: 20_000 });
    const consoleArrivalToPaintMs = await page.evaluate(() => {
      const answers = performance.getEntriesByType('resource').filter((entry) => entry.name.endsWith('/ipc/execute_query'));
      return window.__paintedAt! - (answers.at(-1) as PerformanceResourceTiming).responseEnd;
    });

    const report = {
      rows,
      columns: 5,
      firstResultArrivalToPaintMs: Math.round(first.arrivalToPaintMs),
      replacedResultArrivalToPaintMs: replaced.map((timed) => Math.round(timed.arrivalToPaintMs)),
      cellEditToShownMs,
      consoleArrivalToPaintMs: Math.round(consoleArrivalToPaintMs),
    };
    writeMeasurement('query-result-grid-50000-rows.json', report);
  });

  // A long result's first screen is drawn before the rest of its rows reach the grid: whatever the
  // grid shows, first and once done, is what it would show had it been given every row at once.
  it('shows a long result as if whole: sorted over all rows from the first frame, kept in view, every row reachable', { timeout: 60_000 }, async () => {
    const { page } = world;
    const rows = 50_000;
    const { config } = await savedShop(bigTableScript(rows));
    await world.suite.invoke('connect', { config });
    await openConsole(page, config);
    const grid = page.locator('.result-grid-body');

    // Every row is in the grid once shown: the last one is reached by scrolling to the end.
    const viewport = grid.locator('.ag-grid-viewport');
    const holdsEveryRow = () => viewport.evaluate((element, rows) => element.scrollHeight >= rows * 32, rows);
    await runInConsole(page, 'SELECT id, name FROM big ORDER BY id');
    await expect.poll(() => cell(page, 0, 0).textContent()).toBe('1');
    await expect.poll(holdsEveryRow).toBe(true);
    await viewport.evaluate((element) => (element.scrollTop = element.scrollHeight));
    await expect.poll(async () => (await drawnRowNumbers(page)).at(-1)).toBe(rows);
    expect(
      await grid
        .locator(`.ag-row[row-index="${rows - 1}"] [col-id="c0"]`)
        .first()
        .textContent(),
    ).toBe(String(rows));

    // Scrolled far down, a new result keeps the same place in view.
    await viewport.evaluate((element) => (element.scrollTop = 30_000 * 32));
    await expect.poll(async () => (await drawnRowNumbers(page)).includes(30_001)).toBe(true);
    await runInConsole(page, 'SELECT id + 100000 AS id, name FROM big ORDER BY id');
    await expect.poll(() => grid.locator('.ag-row[row-index="30000"] [col-id="c0"]').first().textContent()).toBe('130001');
    const scrolled = await viewport.evaluate((element) => element.scrollTop);
    expect(Math.abs(scrolled - 30_000 * 32)).toBeLessThan(32 * 30);

    // Sorted in the grid (id descending), the next result's first frame already shows its largest id.
    await viewport.evaluate((element) => (element.scrollTop = 0));
    const idHeader = page.locator('.result-grid-body .ag-header-cell[col-id="c0"]');
    await idHeader.click();
    await idHeader.click();
    await expect.poll(() => cell(page, rows - 1, 0).textContent()).toBe('150000');
    await watchFirstCell(page);
    await runInConsole(page, 'SELECT id * 2 AS id, name FROM big ORDER BY id');
    await expect.poll(() => page.evaluate(() => window.__firstCellTexts)).toEqual(['150000', '100000']);
    await page.waitForTimeout(500);
    expect(await page.evaluate(() => window.__firstCellTexts)).toEqual(['150000', '100000']);
  });

  // A result that comes in one step leaves nothing for the next one: scrolled to its end, the view
  // stays where it was for the next result, short or long.
  it.each([
    { first: 50, next: 150, nextSql: 'SELECT * FROM big ORDER BY id LIMIT 150' },
    { first: 200, next: 50_000, nextSql: 'SELECT * FROM big ORDER BY id' },
  ])('keeps the place in view of a short result scrolled to its end ($first rows, then $next)', { timeout: 60_000 }, async ({ first, next, nextSql }) => {
    const { page } = world;
    const { config } = await savedShop(bigTableScript(50_000));
    await world.suite.invoke('connect', { config });
    await openConsole(page, config);
    const viewport = page.locator('.result-grid-body .ag-grid-viewport');
    await runInConsole(page, `SELECT * FROM big ORDER BY id LIMIT ${first}`);
    await expect.poll(() => gridRowCount(page)).toBe(first);
    await viewport.evaluate((element) => (element.scrollTop = element.scrollHeight));
    await expect.poll(async () => (await drawnRowNumbers(page)).at(-1)).toBe(first);
    const top = await viewport.evaluate((element) => element.scrollTop);
    await runInConsole(page, nextSql);
    await expect.poll(() => gridRowCount(page)).toBe(next);
    await page.waitForTimeout(500);
    expect(await viewport.evaluate((element) => element.scrollTop)).toBe(top);
    expect((await drawnRowNumbers(page)).includes(first)).toBe(true);
  });

  it('reveals a search match past the first screen of the next result', { timeout: 60_000 }, async () => {
    const { page } = world;
    const { config } = await savedShop(bigTableScript(50_000));
    await world.suite.invoke('connect', { config });
    await openConsole(page, config);
    const viewport = page.locator('.result-grid-body .ag-grid-viewport');
    await runInConsole(page, 'SELECT * FROM big ORDER BY id');
    await expect.poll(() => gridRowCount(page)).toBe(50_000);
    await cell(page, 0, 1).click();
    await page.keyboard.press('Control+f');
    await page.getByPlaceholder('Search results...').fill('name 40000');
    const counter = page.locator('.grid-search-count');
    await expect.poll(() => counter.textContent()).toBe('1 / 1');
    await viewport.evaluate((element) => (element.scrollTop = 0));
    await expect.poll(async () => (await drawnRowNumbers(page))[0]).toBe(1);
    await runInConsole(page, 'SELECT * FROM big ORDER BY id DESC');
    const current = page.locator('.result-grid-body .cell-search-current');
    // Row 10,001 of the descending result holds id 40000.
    await expect.poll(() => current.evaluate((element) => element.closest('.ag-row')?.getAttribute('row-index')).catch(() => null)).toBe('10000');
    await page.waitForTimeout(500);
    expect(await counter.textContent()).toBe('1 / 1');
    expect(await current.textContent()).toBe('name 40000');
    const inView = await current.evaluate((element) => {
      const shown = element.getBoundingClientRect();
      const view = element.closest('.ag-grid-viewport')!.getBoundingClientRect();
      return shown.top >= view.top && shown.bottom <= view.bottom;
    });
    expect(inView).toBe(true);
  });
});
