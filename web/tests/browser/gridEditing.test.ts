// Editing a table's rows in the built page against the real backend, on a SQLite file of 120 rows:
// edits saved and read back with the sqlite3 tool (a new key with the other edits of its row too),
// typed text refused before it is recorded, new and deleted rows in one save, JSON viewer edits that
// never reach a record or column a reload moved into their place, the question before paging throws
// edits away, a save refused because the row went away underneath, rows whose key is NULL or shows
// alike another's, and a table without a primary key that offers no editing at all.
import { execFileSync } from 'node:child_process';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { tableTabId } from '../../src/lib/tabIds';
import { sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { writeSqliteFile } from '../fixtures/explorerCatalog';
import { useBrowserSuite } from './harness';
import { openTabs, startPage, tabRecord, tabStoreState } from './pageStores';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1400, height: 900 });
const scratch = useScratchDirectory();

// Row n has id n, name "item n" and qty 10 n. The log table has no primary key; SQLite lets two
// rows of codes share a NULL key. Two keys of tags, the blob X'41' and the text "X'41'", show alike.
const shopScript = `
CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, qty INTEGER NOT NULL, note VARCHAR(40));
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
INSERT INTO items SELECT i, 'item ' || i, i * 10, NULL FROM n;
CREATE TABLE log (at VARCHAR(20), message VARCHAR(40));
INSERT INTO log VALUES ('2026-01-01', 'started'), ('2026-01-02', 'stopped');
CREATE TABLE codes (code VARCHAR(10) PRIMARY KEY, label VARCHAR(10));
INSERT INTO codes VALUES (NULL, 'first'), (NULL, 'second'), ('x', 'third');
CREATE TABLE tags (id BLOB PRIMARY KEY, label VARCHAR(10));
INSERT INTO tags VALUES (X'41', 'blob'), ('b', 'plain'), ('X''41''', 'text');
`;
// Grid column ids: the key first, then the table's order.
const column = { id: 'c0', name: 'c1', qty: 'c2', note: 'c3' };

let file = '';

/** The sqlite3 tool's answer to one statement on the test's file, as another client would see it. */
function sqlite(sql: string): string {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', file, sql]).toString().trim();
}

/** Saves and opens the connection, opens the table's data tab and waits for its first page. */
async function openTable(page: Page, table: string) {
  file = writeSqliteFile(scratch.path, 'shop.db', shopScript);
  const config = sqliteConnectionRecord('shop', 'Shop', { database: file });
  await world.suite.invoke('save_connection', { config });
  await startPage(page);
  await page.evaluate((saved) => window.__morvexStores!.connectionStore.getState().connectTo(saved), config);
  await openTabs(page, [tabRecord(tableTabId('shop', 'main', 'main', table), `main.${table}`, { connectionId: 'shop', table })]);
  await grid(page).locator('.ag-row').first().waitFor();
}

const grid = (page: Page) => page.locator('.data-grid-container');
const row = (page: Page, rowKey: string) => grid(page).locator(`.ag-row[row-id='${rowKey}']`);
const cell = (page: Page, rowKey: string, colId: string) => row(page, rowKey).locator(`[col-id='${colId}']`);
const saveButton = (page: Page) => page.getByRole('button', { name: /^Save \d+ changes?$/ });
// While a save runs its button reads "Saving...": the save has ended only once neither is shown.
const saveOrSaving = (page: Page) => page.getByRole('button', { name: /^(Save \d+ changes?|Saving\.\.\.)$/ });
const pageText = (page: Page) => page.locator('.grid-pagination-page').textContent();

/** Types into a cell through the grid's own editor and closes it with Enter. */
async function typeInto(page: Page, target: Locator, text: string) {
  await target.dblclick();
  const editor = page.locator('.ag-cell-inline-editing input');
  await editor.fill(text);
  await editor.press('Enter');
  await editor.waitFor({ state: 'detached' });
}

async function save(page: Page) {
  await saveButton(page).click();
  await saveOrSaving(page).waitFor({ state: 'detached' });
}

describe('editing cells', () => {
  it('saves typed values, read back from the file by another client, and the page shows them after the reload', async () => {
    const { page } = world;
    await openTable(page, 'items');
    await typeInto(page, cell(page, '[1]', column.name), 'O\'Brien "quoted"');
    await typeInto(page, cell(page, '[1]', column.qty), ' 12 ');
    await typeInto(page, cell(page, '[2]', column.note), 'second');
    await expect.poll(() => cell(page, '[1]', column.name).getAttribute('class')).toContain('cell-modified');
    await expect.poll(() => saveButton(page).textContent()).toBe('Save 3 changes');
    expect(await tabStoreState(page)).toMatchObject({ dirtyTabs: { [tableTabId('shop', 'main', 'main', 'items')]: ['grid'] } });

    await save(page);
    expect(sqlite('SELECT name, qty, typeof(qty), note FROM items WHERE id IN (1, 2) ORDER BY id')).toBe(
      'O\'Brien "quoted"|12|integer|\nitem 2|20|integer|second',
    );
    await expect.poll(() => cell(page, '[1]', column.name).textContent()).toBe('O\'Brien "quoted"');
    await expect.poll(() => cell(page, '[1]', column.name).getAttribute('class')).not.toContain('cell-modified');
    expect(await tabStoreState(page)).toMatchObject({ dirtyTabs: {} });
  });

  it('saves a new key together with the other edits of its row, and deletes a row by its new key', async () => {
    const { page } = world;
    await openTable(page, 'items');
    await typeInto(page, cell(page, '[1]', column.id), '1001');
    await typeInto(page, cell(page, '[1]', column.name), 'moved');
    await typeInto(page, cell(page, '[2]', column.id), '1002');
    await cell(page, '[2]', column.name).click({ button: 'right' });
    await page.getByRole('menu', { name: 'Row actions' }).getByRole('menuitem', { name: 'Delete row' }).click();

    await save(page);
    expect(sqlite('SELECT id, name FROM items WHERE id IN (1, 2, 1001, 1002) ORDER BY id')).toBe('1001|moved');
    expect(sqlite('SELECT count(*) FROM items')).toBe('119');
  });

  it.each([
    ['a word', 'abc', 'qty: Expected integer, got "abc"'],
    ['a fraction', '1.5', 'qty: Expected integer, got "1.5"'],
    ['nothing in a NOT NULL column', '', 'qty: This column is NOT NULL — value required'],
  ])('refuses %s in an integer cell with a toast and records nothing', async (_case, text, message) => {
    const { page } = world;
    await openTable(page, 'items');
    await typeInto(page, cell(page, '[3]', column.qty), text);
    await page.getByRole('alert').filter({ hasText: message }).waitFor();
    await expect.poll(() => cell(page, '[3]', column.qty).textContent()).toBe('30');
    expect(await saveButton(page).count()).toBe(0);
  });
});

describe('new and deleted rows', () => {
  it('inserts a new row and deletes one row from the menu and one selected, in one save', async () => {
    const { page } = world;
    await openTable(page, 'items');
    await page.getByRole('button', { name: 'Add Row' }).click();
    await expect.poll(() => cell(page, '__ins_1', column.id).textContent()).toBe('auto');
    await typeInto(page, cell(page, '__ins_1', column.name), 'fresh');
    await typeInto(page, cell(page, '__ins_1', column.qty), '7');

    const menuChoice = async (rowKey: string, label: string) => {
      await cell(page, rowKey, column.name).click({ button: 'right' });
      await page.getByRole('menu', { name: 'Row actions' }).getByRole('menuitem', { name: label }).click();
    };
    await menuChoice('[2]', 'Delete row');
    await menuChoice('[3]', 'Delete row');
    await menuChoice('[3]', 'Undo delete');
    await cell(page, '[4]', column.name).click({ modifiers: ['Control'] });
    await grid(page).getByRole('button', { name: 'Delete 1 row' }).click();
    // The rows are restyled after the click's redraw: poll until they are.
    await expect.poll(() => row(page, '[2]').getAttribute('class')).toContain('row-deleted');
    await expect.poll(() => row(page, '[3]').getAttribute('class')).not.toContain('row-deleted');
    await expect.poll(() => saveButton(page).textContent()).toBe('Save 3 changes');

    await save(page);
    expect(sqlite('SELECT count(*), max(id) FROM items')).toBe('119|121');
    expect(sqlite('SELECT group_concat(id) FROM items WHERE id BETWEEN 2 AND 4')).toBe('3');
    expect(sqlite('SELECT name, qty, note IS NULL FROM items WHERE id = 121')).toBe('fresh|7|1');
    expect(await page.locator('.data-grid-container .ag-row-pinned').count()).toBe(0);
  });

  it('saves a generated test row that the database accepts', async () => {
    const { page } = world;
    await openTable(page, 'items');
    await grid(page).getByRole('button', { name: 'Test Data' }).click();
    await page.getByRole('status').filter({ hasText: 'Generated test row with random data' }).waitFor();
    await expect.poll(() => cell(page, '__ins_1', column.id).textContent()).toBe('auto');
    await save(page);
    expect(sqlite('SELECT typeof(name), typeof(qty), typeof(note) FROM items WHERE id = 121')).toBe('text|integer|text');
  });
});

describe('the JSON viewer', () => {
  /** Opens the row in the viewer and leaves one field's edit waiting there, not yet applied. */
  async function editInViewer(page: Page, rowKey: string, field: string, text: string) {
    await cell(page, rowKey, '__rowNumber').click();
    const viewer = page.getByRole('complementary', { name: 'JSON viewer' });
    const line = viewer.locator(`.json-field[data-column="${field}"]`);
    await line.locator('.json-value').dblclick();
    await line.locator('textarea').fill(text);
    await line.locator('textarea').press('Enter');
    await viewer.getByRole('button', { name: 'Apply 1 edit' }).waitFor();
    return viewer;
  }

  it('never hands an unapplied edit to the record that a reload moved into its place', async () => {
    const { page } = world;
    await openTable(page, 'items');
    const viewer = await editInViewer(page, '[3]', 'note', 'meant for row 3');
    const note = viewer.locator('.json-field[data-column="note"]');

    sqlite('DELETE FROM items WHERE id = 1');
    await grid(page).getByRole('button', { name: 'Refresh now' }).click();
    await row(page, '[1]').waitFor({ state: 'detached' });
    expect(await viewer.locator('.json-field[data-column="id"] .json-value').textContent()).toBe('4');
    expect(await viewer.getByRole('button', { name: /^Apply/ }).count()).toBe(0);
    expect(await note.locator('.json-value').textContent()).toBe('null');
  });

  it('never hands an unapplied edit to the column that moved into its place when a column is dropped', async () => {
    const { page } = world;
    await openTable(page, 'items');
    const viewer = await editInViewer(page, '[3]', 'qty', '77');

    sqlite('ALTER TABLE items DROP COLUMN name');
    await page.evaluate(() => window.__morvexStores!.connectionStore.getState().invalidateSchema('shop'));
    await viewer.locator('.json-field[data-column="name"]').waitFor({ state: 'detached' });
    expect(await viewer.getByRole('button', { name: /^Apply/ }).count()).toBe(0);
    expect(await viewer.locator('.json-field[data-column="note"] .json-value').textContent()).toBe('null');
  });
});

describe('the unsaved-changes guard', () => {
  it('asks before paging: Cancel keeps the edit and the page, "Discard changes" drops it and pages', async () => {
    const { page } = world;
    await openTable(page, 'items');
    await typeInto(page, cell(page, '[5]', column.name), 'kept');
    const next = page.getByRole('button', { name: 'Next page' });
    const dialog = page.getByRole('alertdialog', { name: 'Discard unsaved changes?' });

    await next.click();
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await pageText(page)).toBe('Page 1 of 3');
    await expect.poll(() => cell(page, '[5]', column.name).textContent()).toBe('kept');
    await expect.poll(() => saveButton(page).textContent()).toBe('Save 1 change');

    await next.click();
    await dialog.getByRole('button', { name: 'Discard changes' }).click();
    await cell(page, '[51]', column.name).waitFor();
    expect(await pageText(page)).toBe('Page 2 of 3');
    expect(await saveButton(page).count()).toBe(0);
    expect(sqlite('SELECT name FROM items WHERE id = 5')).toBe('item 5');
  });
});

describe('a save the database refuses', () => {
  it('keeps the edit pending and shows the reason when the row was deleted underneath', async () => {
    const { page } = world;
    await openTable(page, 'items');
    await typeInto(page, cell(page, '[3]', column.name), 'too late');
    sqlite('DELETE FROM items WHERE id = 3');
    await saveButton(page).click();
    const banner = page.locator('.grid-error-banner');
    await banner.waitFor();
    expect(await banner.textContent()).toContain(
      'Cannot update row (id = 3): no matching row was found. It may have been changed or deleted concurrently; refresh and try again. No changes were saved.',
    );
    await expect.poll(() => saveButton(page).textContent()).toBe('Save 1 change');
    await expect.poll(() => cell(page, '[3]', column.name).textContent()).toBe('too late');
    expect(sqlite('SELECT count(*) FROM items')).toBe('119');
  });

  it('keeps a new row pending when a NOT NULL column was left out', async () => {
    const { page } = world;
    await openTable(page, 'items');
    await page.getByRole('button', { name: 'Add Row' }).click();
    await typeInto(page, cell(page, '__ins_1', column.name), 'no quantity');
    await saveButton(page).click();
    await page.locator('.grid-error-banner').filter({ hasText: 'NOT NULL constraint failed: items.qty' }).waitFor();
    await expect.poll(() => cell(page, '__ins_1', column.name).textContent()).toBe('no quantity');
    await expect.poll(() => saveButton(page).textContent()).toBe('Save 1 change');
    expect(sqlite('SELECT count(*) FROM items')).toBe('120');
  });
});

describe('rows whose key is NULL', () => {
  it('shows each of them with its own values, and offers no deletion that could not find them', async () => {
    const { page } = world;
    await openTable(page, 'codes');
    expect(await grid(page).locator('.ag-row [col-id="c1"]').allTextContents()).toEqual(['first', 'second', 'third']);
    await cell(page, '__nopk_1', 'c1').click({ modifiers: ['Control'] });
    await cell(page, '__nopk_1', 'c1').press('Delete');
    expect(await grid(page).locator('.row-deleted').count()).toBe(0);
    expect(await saveButton(page).count()).toBe(0);
  });
});

describe('rows whose keys show alike', () => {
  it('shows each with its own values, puts an edit on its row only, and the refused save leaves the file as it was', async () => {
    const { page } = world;
    await openTable(page, 'tags');
    // In key order: texts sort before blobs.
    expect(await grid(page).locator('.ag-row [col-id="c1"]').allTextContents()).toEqual(['text', 'plain', 'blob']);
    await typeInto(page, cell(page, '__nopk_2', 'c1'), 'edited');
    expect(await grid(page).locator('.ag-row [col-id="c1"]').allTextContents()).toEqual(['text', 'plain', 'edited']);
    await saveButton(page).click();
    await page.locator('.grid-error-banner').filter({ hasText: 'shown alike for more than one stored key' }).waitFor();
    expect(sqlite('SELECT typeof(id), label FROM tags ORDER BY rowid')).toBe('blob|blob\ntext|plain\ntext|text');
  });
});

describe('a table without a primary key', () => {
  it('is read-only: the badge, no editing buttons, no cell editor, and the Delete key does nothing', async () => {
    const { page } = world;
    await openTable(page, 'log');
    const badge = page.locator('.grid-readonly-badge');
    expect(await badge.textContent()).toBe(' Read-only: no primary key');
    expect(await badge.getAttribute('title')).toBe("Read-only: table has no primary key, so rows can't be addressed for updates or deletes");
    const buttons = await grid(page)
      .getByRole('button')
      .evaluateAll((found) => found.map((button) => button.getAttribute('aria-label') ?? button.textContent));
    expect(buttons).not.toContain('Add Row');
    expect(buttons).not.toContain('Test Data');

    const message = cell(page, '__nopk_0', 'c1');
    await message.dblclick();
    await message.press('X');
    expect(await page.locator('.ag-cell-inline-editing').count()).toBe(0);
    await message.click({ modifiers: ['Control'] });
    await message.press('Delete');
    expect(
      await grid(page)
        .getByRole('button', { name: /^Delete/ })
        .count(),
    ).toBe(0);
    expect(await saveButton(page).count()).toBe(0);
    expect(sqlite('SELECT count(*) FROM log')).toBe('2');
  });
});
