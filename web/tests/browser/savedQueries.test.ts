// Saved queries, history and completion against the real backend: the console's save flows checked
// in the store's own file (saved_queries.json in the data directory), the completion context
// reading a real SQLite catalog, and the panels, prompts and editor providers on the query bench
// page (the console's pieces around a real code editor) in the browser.
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createQueryCompletionContext, type CompletionCatalog } from '../../src/console/completion/completionContext';
import { queryCompletionItems } from '../../src/console/completion/completionItems';
import { saveLoadedQueryChanges, saveNewQuery, type SavedQueryStore } from '../../src/console/history/savedQueries';
import type { ColumnInfo, SavedQuery, TableInfo } from '../../src/lib/records';
import { sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { useBrowserSuite } from './harness';
import { buildBench, type KitBench } from './kitFixture';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite();
const scratch = useScratchDirectory();

const store: SavedQueryStore = {
  load: () => world.suite.invoke('load_saved_queries') as Promise<SavedQuery[]>,
  save: (query) => world.suite.invoke('save_query', { query }),
  remove: (id) => world.suite.invoke('delete_saved_query', { queryId: id }),
};
const storeFile = () => join(world.suite.home, '.morvex', 'saved_queries.json');
const stored = () => JSON.parse(readFileSync(storeFile(), 'utf8')) as SavedQuery[];
const shop = { connectionId: 'shop', database: 'main' };

beforeEach(() => {
  rmSync(storeFile(), { force: true });
});

describe('saving queries', () => {
  it('stores a new query under its trimmed name, its text as typed, and updates it in place', async () => {
    const loaded = await saveNewQuery('  Monthly totals ', '  SELECT sum(total) FROM orders\n', shop, store);
    const [created] = stored();
    expect(created).toEqual({
      id: loaded.id,
      name: 'Monthly totals',
      sql: '  SELECT sum(total) FROM orders\n',
      connection_id: 'shop',
      database: 'main',
      created_at: loaded.created_at,
      updated_at: loaded.created_at,
    });
    expect(loaded).toEqual({ id: created.id, name: 'Monthly totals', sql: created.sql, created_at: created.created_at });

    const other = await saveNewQuery('Second', 'SELECT 2', shop, store);
    const changed = await saveLoadedQueryChanges(loaded, 'SELECT 1', { connectionId: 'archive', database: 'old' }, store);
    expect(changed).toEqual({ ...loaded, sql: 'SELECT 1' });
    const [updated, second] = stored();
    expect(second.id).toBe(other.id);
    expect(updated).toMatchObject({
      id: loaded.id,
      name: 'Monthly totals',
      sql: 'SELECT 1',
      connection_id: 'archive',
      database: 'old',
      created_at: loaded.created_at,
    });
    expect(updated.updated_at).toBeGreaterThanOrEqual(updated.created_at);
  });

  it('stores a loaded query again under its id after it was deleted', async () => {
    const loaded = await saveNewQuery('Kept', 'SELECT 1', shop, store);
    await store.remove(loaded.id);
    expect(stored()).toEqual([]);
    await saveLoadedQueryChanges(loaded, 'SELECT 3', shop, store);
    expect(stored()).toMatchObject([{ id: loaded.id, name: 'Kept', sql: 'SELECT 3', created_at: loaded.created_at }]);
  });

  it.each(['', '   \n'])('refuses the blank name %j and stores nothing', async (name) => {
    await expect(saveNewQuery(name, 'SELECT 1', shop, store)).rejects.toThrow();
    expect(await store.load()).toEqual([]);
  });

  it("fails with the store's text when its file cannot be read, and leaves the file alone", async () => {
    writeFileSync(storeFile(), '{ not json');
    const failure = await saveNewQuery('Lost', 'SELECT 1', shop, store).catch((error: unknown) => error);
    expect(failure).toMatch(/saved_queries\.json could not be parsed/);
    await expect(store.load()).rejects.toBe(failure);
    expect(readFileSync(storeFile(), 'utf8')).toBe('{ not json');
  });
});

describe('completion over a real catalog', () => {
  it('lists the tables of the database and the columns of the tables a query names', async () => {
    const file = scratch.sqliteFile(
      'shop.db',
      'CREATE TABLE orders (id INTEGER PRIMARY KEY, user_id INTEGER, total NUMERIC(10,2));' +
        'CREATE TABLE users (id INTEGER PRIMARY KEY, email VARCHAR(200));',
    );
    await world.suite.invoke('connect', { config: sqliteConnectionRecord('shop', 'Shop', { database: file }) });
    const catalog: CompletionCatalog = {
      listSchemas: (connectionId, database) => world.suite.invoke('list_schemas', { connectionId, database }),
      listTables: (connectionId, database, schema) => world.suite.invoke('list_tables', { connectionId, database, schema }) as Promise<TableInfo[]>,
      listColumns: (connectionId, database, schema, table) =>
        world.suite.invoke('list_columns', { connectionId, database, schema, table }) as Promise<ColumnInfo[]>,
    };
    const context = createQueryCompletionContext({
      place: () => ({ connectionId: 'shop', database: file }),
      getHistory: () => [],
      suggestionsEnabled: () => true,
      catalog,
    });
    const range = { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 1 };
    const kinds = { Field: 3, Struct: 6, Keyword: 17 };
    const items = await queryCompletionItems(context, 'SELECT * FROM orders JOIN users ON ', range, kinds);
    const named = items.filter((item) => item.kind !== kinds.Keyword).map((item) => item.label);
    expect(named).toEqual([
      { label: 'id', description: 'INTEGER', detail: 'orders' },
      { label: 'user_id', description: 'INTEGER', detail: 'orders' },
      { label: 'total', description: 'NUMERIC(10,2)', detail: 'orders' },
      { label: 'email', description: 'VARCHAR(200)', detail: 'users' },
      { label: 'orders', description: 'main' },
      { label: 'users', description: 'main' },
    ]);
  });
});

describe('on the query bench', () => {
  let bench: KitBench;
  let page: Page;
  let file: string;
  beforeAll(async () => {
    bench = await buildBench(world.suite.origin, 'queryBench', '__queryBench');
  }, 120_000);
  afterAll(async () => {
    await bench?.remove();
  });
  beforeEach(async () => {
    page = world.page;
    file = scratch.sqliteFile(
      'shop.db',
      'CREATE TABLE orders (id INTEGER PRIMARY KEY, user_id INTEGER, total NUMERIC(10,2));' +
        'CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT, email VARCHAR(200));',
    );
    await world.suite.invoke('connect', { config: sqliteConnectionRecord('shop', 'Shop', { database: file }) });
    await bench.open(page);
    await page.evaluate((database) => window.__queryBench!.mount('shop', database), file);
    await page.locator('.monaco-editor').waitFor();
  });

  const saveButton = () => page.getByTestId('save-query-btn');
  const editorText = () => page.evaluate(() => window.__queryBench!.text());
  const tabTitle = () => page.evaluate(() => window.__morvexStores!.tabStore.getState().tabs.find((tab) => tab.id === 'bench-tab')?.title);
  const toast = (text: string) => page.locator('.toast-message', { hasText: text }).waitFor();
  /** Replaces the editor's text by typing it, as a user would. */
  async function typeText(text: string) {
    await page.locator('.monaco-editor textarea').focus();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Delete');
    await page.keyboard.insertText(text);
  }

  it('saves a new query under a name, then its changes; the tab takes the name', async () => {
    await typeText('SELECT * FROM orders');
    expect(await saveButton().getAttribute('title')).toBe('Save query (Ctrl/Cmd+S)');
    await saveButton().click();
    const dialog = page.getByRole('dialog', { name: 'Save Query' });
    const field = dialog.getByPlaceholder('Enter query name...');
    await expect.poll(() => field.evaluate((input) => input === document.activeElement)).toBe(true);
    await field.fill('   ');
    expect(await dialog.getByRole('button', { name: 'Save' }).isDisabled()).toBe(true);
    await page.keyboard.press('Enter');
    expect(await dialog.isVisible()).toBe(true);
    await field.fill(' Big orders ');
    await page.keyboard.press('Enter');
    await toast('Query "Big orders" saved');
    await dialog.waitFor({ state: 'detached' });
    expect(await tabTitle()).toBe('Big orders');
    expect(stored()).toMatchObject([{ name: 'Big orders', sql: 'SELECT * FROM orders', connection_id: 'shop', database: file }]);
    expect([await saveButton().textContent(), await saveButton().isDisabled(), await saveButton().getAttribute('title')]).toEqual([
      'Save',
      true,
      'No unsaved changes',
    ]);

    await page.locator('.monaco-editor textarea').focus();
    await page.keyboard.press('End');
    await page.keyboard.insertText(' WHERE total > 100');
    expect([await saveButton().textContent(), await saveButton().getAttribute('title')]).toEqual(['Save changes', 'Save changes (Ctrl/Cmd+S)']);
    await saveButton().click();
    await toast('Saved changes to "Big orders"');
    expect(stored()).toMatchObject([{ name: 'Big orders', sql: 'SELECT * FROM orders WHERE total > 100' }]);
    expect(await saveButton().isDisabled()).toBe(true);
  });

  it('lists saved queries, loads one without asking over untouched text, asks before replacing changes, deletes at once', async () => {
    const long = 'SELECT ' + 'x, '.repeat(40) + 'y FROM <b>t</b>';
    const first = await saveNewQuery('Long <i>one</i>', long, shop, store);
    await saveNewQuery('Short', 'SELECT 2', shop, store);
    await page.getByRole('button', { name: 'Saved' }).click();
    const items = page.getByTestId('saved-query-item');
    await items.nth(1).waitFor();
    expect(await items.first().locator('.saved-query-name').textContent()).toBe('Long <i>one</i>');
    expect(await items.first().locator('.saved-query-sql').textContent()).toBe(long.slice(0, 80) + '…');
    expect(await items.nth(1).locator('.saved-query-sql').textContent()).toBe('SELECT 2');

    await items.first().locator('.saved-query-load').click();
    await page.locator('.saved-queries-panel').waitFor({ state: 'detached' });
    expect(await editorText()).toBe(long);
    expect(await tabTitle()).toBe('Long <i>one</i>');

    await typeText('DELETE FROM orders');
    await page.getByRole('button', { name: 'Saved' }).click();
    await items.nth(1).locator('.saved-query-load').click();
    const question = page.getByRole('alertdialog', { name: 'Replace unsaved SQL?' });
    expect(await question.locator('p').textContent()).toBe('Loading the saved query "Short" replaces the SQL in the editor, which hasn\'t been saved.');
    await question.getByRole('button', { name: 'Cancel' }).click();
    expect(await editorText()).toBe('DELETE FROM orders');
    await page.getByRole('button', { name: 'Saved' }).click();
    await items.nth(1).locator('.saved-query-load').click();
    await question.getByRole('button', { name: 'Replace' }).click();
    expect(await editorText()).toBe('SELECT 2');
    expect(await tabTitle()).toBe('Short');

    await page.getByRole('button', { name: 'Saved' }).click();
    await items.first().getByTitle('Delete').click();
    await expect.poll(() => items.count()).toBe(1);
    expect(stored().map((query) => query.id)).not.toContain(first.id);
    expect(await editorText()).toBe('SELECT 2');
  });

  it("shows the store's text when its file cannot be read, in the panel and for a save", async () => {
    writeFileSync(storeFile(), '[{');
    await page.getByRole('button', { name: 'Saved' }).click();
    const panelError = page.locator('.saved-queries-error');
    expect(await panelError.textContent()).toMatch(/saved_queries\.json could not be parsed/);
    await page.getByRole('button', { name: 'Saved' }).click();
    await saveButton().click();
    await page.getByPlaceholder('Enter query name...').fill('Lost');
    await page.keyboard.press('Enter');
    expect(await page.locator('.query-error').textContent()).toMatch(/saved_queries\.json could not be parsed/);
    expect(await page.getByRole('dialog', { name: 'Save Query' }).count()).toBe(0);
    expect(readFileSync(storeFile(), 'utf8')).toBe('[{');
  });

  it('lists the history pinned first, with outcomes as text, and loads an entry that is safe to replace', async () => {
    await page.evaluate(() => {
      const bench = window.__queryBench!;
      bench.addRun({ sql: 'SELECT * FROM orders', timestamp: 1, executionTimeMs: 12, rowCount: 3 });
      bench.addRun({ sql: 'SELECT <b>oops</b>', timestamp: 2, executionTimeMs: 0, rowCount: 0, error: 'near "<": syntax error' });
      bench.addRun({ sql: 'SELECT 1 + 1', timestamp: 3, executionTimeMs: 4, rowCount: 1 });
      bench.addRun({ sql: '  SELECT * FROM orders\n', timestamp: 4, executionTimeMs: 9, rowCount: 3 });
    });
    await page.getByRole('button', { name: 'History' }).click();
    const items = page.getByTestId('query-history-item');
    await items.nth(2).hover();
    await items.nth(2).getByTitle('Pin').click();
    const rows = () =>
      items.evaluateAll((all) =>
        all.map((item) => [
          item.className,
          item.querySelector('.query-history-sql')!.textContent,
          item.querySelector('.query-history-meta span:last-child')!.textContent,
        ]),
      );
    expect(await rows()).toEqual([
      ['query-history-item error pinned', 'SELECT <b>oops</b>', 'Failed'],
      ['query-history-item', '  SELECT * FROM orders\n', '9ms · 3 rows'],
      ['query-history-item', 'SELECT 1 + 1', '4ms · 1 rows'],
    ]);
    await typeText('SELECT 1 + 1');
    await items.nth(1).locator('.query-history-item-load').click();
    await page.locator('.query-history-panel').waitFor({ state: 'detached' });
    expect(await editorText()).toBe('  SELECT * FROM orders\n');
    expect(await page.getByRole('alertdialog').count()).toBe(0);
  });

  it('completes columns after a table name, closes the list on a second space, and suggests from history', async () => {
    const editor = page.locator('.monaco-editor textarea');
    const suggestions = page.locator('.suggest-widget.visible .monaco-list-row');
    const labels = () => suggestions.evaluateAll((rows) => rows.map((row) => row.querySelector('.label-name')?.textContent));
    await typeText('SELECT users');
    await page.keyboard.type('.');
    await expect.poll(labels).toEqual(['id', 'name', 'email']);
    await page.keyboard.press('Escape');

    await typeText('SELECT * FROM orders WHERE');
    await page.keyboard.type(' ');
    await expect.poll(() => suggestions.count()).toBeGreaterThan(0);
    expect((await labels()).slice(0, 3)).toEqual(['id', 'total', 'user_id']);
    await page.keyboard.press('Escape');
    await expect.poll(() => suggestions.count()).toBe(0);
    await page.keyboard.type(' ');
    // The next word asks again; the second space must not have asked (nor opened the list) before it.
    await page.keyboard.type('t');
    const requests = () => page.evaluate(() => window.__queryBench!.completionRequests);
    await expect.poll(async () => (await requests()).at(-1)).toBe('SELECT * FROM orders WHERE  t');
    expect((await requests()).filter((text) => text.endsWith('  '))).toEqual([]);

    await page.evaluate(() => window.__queryBench!.addRun({ sql: 'SELECT email FROM users', timestamp: 5, executionTimeMs: 1, rowCount: 0 }));
    await typeText('');
    await editor.focus();
    await page.keyboard.type('SEL');
    // The part the keyword in the list would also insert is drawn apart from the rest.
    const ghost = page.locator('.view-line [class*="ghost-text-decoration"]');
    const ghostText = () => ghost.allTextContents().then((texts) => texts.join('').replaceAll('\u00a0', ' '));
    await expect.poll(ghostText).toBe('ECT email FROM users');
    await page.getByRole('button', { name: 'Suggest' }).click();
    await typeText('SE');
    await page.keyboard.type('L');
    await page.locator('.suggest-widget.visible').waitFor();
    expect(await ghostText()).toBe('');
  });
});
