// The query console in the built page against the real backend on SQLite files: running the text
// or the selection from the keyboard, scripts, the row cap, errors with their copy button and the
// validation mark, stopping a long statement, the run history, and saved queries checked in the
// store's file in the host's data directory.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { useBrowserSuite } from './harness';
import { collectToasts, toasts } from './pageToasts';
import { recordCommands, type SentCommand } from './pageCommands';
import { openTabs, startPage, storedOpenTabs, tabBar, tabRecord, tabStoreState } from './pageStores';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1100, height: 760 });
const scratch = useScratchDirectory();

const shopScript = "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO items (name) VALUES ('apple'), ('fig'), ('pear');";
// Never ends by itself: only a cancel stops it.
const endlessStatement = 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c';

const queryTab = (id: string, title = 'Query - main') => tabRecord(id, title, { type: 'query', connectionId: 'lite', database: 'main', schema: '' });

/** The page with a connection to a new SQLite file and a query tab `q1` on it, its editor ready. */
async function openConsole(page: Page): Promise<SentCommand[]> {
  const file = scratch.sqliteFile('shop.db', shopScript);
  page.setDefaultTimeout(10_000); // a wait that fails names its step, well before the test's own limit
  await startPage(page);
  const config = sqliteConnectionRecord('lite', 'Lite', { database: file });
  await page.evaluate(async (config) => {
    const store = window.__morvexStores!.connectionStore.getState();
    await store.addConnection(config);
    await store.connectTo(config);
  }, config);
  await collectToasts(page);
  const sent = recordCommands(page);
  await openTabs(page, [queryTab('q1')]);
  await editorLines(page).waitFor();
  return sent;
}

const editorLines = (page: Page) => page.locator('.query-editor-zoom .view-lines');
/** The text the editor shows (it draws spaces as no-break spaces). */
const shownText = async (page: Page) => (await editorLines(page).innerText()).replaceAll('\u00a0', ' ');
const resultInfo = (page: Page) => page.getByTestId('query-result-info');
const executions = (sent: SentCommand[]) => sent.filter((call) => call.command === 'execute_query');
const validated = (sent: SentCommand[], sql: string) =>
  sent.some((call) => call.command === 'validate_query' && (call.args as { request: { sql: string } }).request.sql === sql);

/**
 * Replaces the editor's text as typing would (one input), leaving the cursor at its end. The editor
 * is focused rather than clicked: an open suggestion list may lie over its text.
 */
async function setText(page: Page, text: string): Promise<void> {
  await page.locator('.query-editor-zoom textarea').focus();
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(text);
}

/** The editor's text as the console keeps it for the window session. */
const storedText = (page: Page, tabId = 'q1') => page.evaluate((key) => sessionStorage.getItem(key), `morvex-query-sql:${tabId}`);

async function runAndWait(page: Page, previousRuns: number, sent: SentCommand[]): Promise<void> {
  await page.keyboard.press('Control+Enter');
  await expect.poll(() => executions(sent).length).toBe(previousRuns + 1);
  await page.locator('.query-loading-bar').waitFor({ state: 'detached' });
}

describe('running the editor text', () => {
  it('runs the whole text with Ctrl+Enter, or only the selection, and a selection of blanks runs nothing', async () => {
    const { page } = world;
    const sent = await openConsole(page);
    expect(await shownText(page)).toBe('SELECT 1;');
    expect(await page.getByText('Execute a query to see results here').isVisible()).toBe(true);
    expect((await tabStoreState(page)).dirtyTabs).toEqual({});

    await setText(page, '  SELECT name FROM items ORDER BY name \n');
    await runAndWait(page, 0, sent);
    const [whole] = executions(sent);
    expect(whole.args).toEqual({
      request: { connection_id: 'lite', database: 'main', sql: 'SELECT name FROM items ORDER BY name', request_id: expect.stringMatching(/^q1:1:\d+$/) },
    });
    expect(await resultInfo(page).innerText()).toMatch(/^\d+ms\s+3 rows returned$/);
    expect(await page.getByTestId('result-grid-slot').count()).toBe(1);
    expect((await tabStoreState(page)).dirtyTabs).toEqual({ q1: ['query'] });

    await setText(page, "SELECT 1 AS one;\n  SELECT name FROM items WHERE name = 'pear'");
    await page.keyboard.press('Shift+Home');
    await runAndWait(page, 1, sent);
    expect((executions(sent)[1].args as { request: { sql: string } }).request.sql).toBe("SELECT name FROM items WHERE name = 'pear'");
    expect(await resultInfo(page).innerText()).toMatch(/1 rows returned$/);

    // The selection holds only blanks: nothing goes out. Without a selection the Execute button runs
    // the whole text.
    await setText(page, 'SELECT count(*) FROM items;\n    ');
    await page.keyboard.press('Shift+Home');
    await page.keyboard.press('Control+Enter');
    await page.keyboard.press('End');
    await page.getByRole('button', { name: 'Execute' }).click();
    await expect.poll(() => executions(sent).length).toBe(3);
    expect((executions(sent)[2].args as { request: { sql: string } }).request.sql).toBe('SELECT count(*) FROM items;');

    // A reload of the page keeps the tab's text.
    await expect.poll(() => storedText(page)).toBe('SELECT count(*) FROM items;\n    ');
    await expect.poll(() => storedOpenTabs(page)).toMatchObject({ activeTabId: 'q1' });
    await page.reload();
    await editorLines(page).waitFor();
    expect(await storedText(page)).toBe('SELECT count(*) FROM items;\n    ');
    expect(await shownText(page)).toContain('SELECT count(*) FROM items;');
  });

  it('shows the last statement of a script, and the rows a changing script affected', async () => {
    const { page } = world;
    const sent = await openConsole(page);
    await setText(page, "INSERT INTO items (name) VALUES ('kiwi');\nSELECT name FROM items;\nSELECT name FROM items WHERE name > 'g'");
    await runAndWait(page, 0, sent);
    expect(await resultInfo(page).innerText()).toMatch(/2 rows returned$/);

    await setText(page, "UPDATE items SET name = upper(name);\nDELETE FROM items WHERE name = 'KIWI'");
    await runAndWait(page, 1, sent);
    expect(await page.locator('.query-success-badge').innerText()).toBe('5 rows affected');
    expect(await page.getByTestId('result-grid-slot').count()).toBe(0);
    expect(await page.locator('.query-error').count()).toBe(0);
  });

  it('tells of the row cap: 50,000 of 60,000 rows kept, the notice shown as information', async () => {
    const { page } = world;
    const sent = await openConsole(page);
    await setText(page, 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 60000) SELECT x FROM c');
    await runAndWait(page, 0, sent);
    expect(await resultInfo(page).innerText()).toMatch(/50000 rows returned$/);
    expect(await toasts(page)).toEqual([
      {
        type: 'info',
        message:
          'Showing the first 50,000 of 60,000 rows. Add a LIMIT or filter to see the others, or use Export to write all of them to a file (it runs the query again).',
      },
    ]);
  });
});

describe('errors', () => {
  it('shows the error with a copy button, records the failure, and marks the text while typing', async () => {
    const { page } = world;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: world.suite.origin });
    const sent = await openConsole(page);
    await setText(page, 'SELECT name FROM itemz');
    await runAndWait(page, 0, sent);
    const error = page.locator('.query-error[role="alert"]');
    expect(await error.locator('.query-error-text').innerText()).toBe('no such table: itemz');
    expect(await resultInfo(page).count()).toBe(0);

    await error.getByRole('button', { name: 'Copy error' }).click();
    await expect.poll(() => toasts(page)).toEqual([{ type: 'success', message: 'Error copied to clipboard' }]);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('no such table: itemz');

    // The server's check, once typing rests, underlines the text and names the fault on hover.
    const mark = page.locator('.query-editor-zoom .squiggly-error');
    await mark.waitFor();
    await mark.hover({ force: true });
    expect(await page.locator('.monaco-hover .hover-contents').first().innerText()).toBe('No such table: itemz');
    await setText(page, 'SELECT name FROM items');
    await expect.poll(() => mark.count()).toBe(0);
    await expect.poll(() => validated(sent, 'SELECT name FROM items')).toBe(true);
    expect(await mark.count()).toBe(0);

    await page.getByRole('button', { name: 'History' }).click();
    const entry = page.getByTestId('query-history-item');
    expect(await entry.innerText()).toMatch(/^SELECT name FROM itemz\n.+\nFailed$/);
  });

  it('drops a check that answers after the text went blank', async () => {
    const { page } = world;
    const sent = await openConsole(page);
    let release = () => {};
    const held = new Promise<void>((done) => (release = done));
    await page.route('**/ipc/validate_query', async (route) => {
      await held;
      await route.continue();
    });
    await setText(page, 'SELEC name FROM items');
    await expect.poll(() => validated(sent, 'SELEC name FROM items')).toBe(true);
    await setText(page, '   ');
    const answered = page.waitForResponse('**/ipc/validate_query');
    release();
    await answered;
    // The answer is applied in a microtask and drawn on a later frame.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await page.locator('.query-editor-zoom .squiggly-error').count()).toBe(0);
  });
});

describe('stopping', () => {
  it('stops a long statement with Stop or Escape ("Query cancelled"), after which the next run works', async () => {
    const { page } = world;
    const sent = await openConsole(page);
    const stop = page.getByTestId('stop-query-btn');

    await setText(page, endlessStatement);
    await page.keyboard.press('Control+Enter');
    await stop.waitFor();
    // The cancel answers quickly: the button is read in the same task as the click.
    const pressed = await page.getByTestId('stop-query-btn').evaluate(async (button: HTMLButtonElement) => {
      button.click();
      await new Promise<void>((done) => queueMicrotask(done)); // the page draws a click's changes in a microtask
      return [button.textContent, button.disabled];
    });
    expect(pressed).toEqual(['Stopping…', true]);
    await page.getByTestId('query-cancelled').waitFor();
    expect(await page.getByTestId('query-cancelled').innerText()).toBe('Query cancelled');
    expect(await stop.count()).toBe(0);
    const [first] = executions(sent);
    const requestId = (first.args as { request: { request_id: string } }).request.request_id;
    expect(sent.filter((call) => call.command === 'cancel_execution')).toEqual([{ command: 'cancel_execution', args: { requestId } }]);

    // In the editor, Escape first closes an open suggestion list; the next one stops the run.
    await page.locator('.query-editor-zoom textarea').focus();
    await page.keyboard.press('Control+Enter');
    await stop.waitFor();
    const suggestions = page.locator('.query-editor-zoom .suggest-widget.visible');
    await page.keyboard.press('Control+Space');
    await suggestions.waitFor();
    await page.keyboard.press('Escape');
    await suggestions.waitFor({ state: 'hidden' });
    expect(await stop.isVisible()).toBe(true);
    await page.keyboard.press('Escape');
    await page.getByTestId('query-cancelled').waitFor();
    expect(sent.filter((call) => call.command === 'cancel_execution')).toHaveLength(2);

    await setText(page, 'SELECT name FROM items');
    await runAndWait(page, 2, sent);
    expect(await resultInfo(page).innerText()).toMatch(/3 rows returned$/);
    expect(await page.getByTestId('query-cancelled').count()).toBe(0);

    // Cancelled runs leave no trace in the history.
    await page.getByRole('button', { name: 'History' }).click();
    expect(await page.getByTestId('query-history-item').allInnerTexts()).toEqual([expect.stringMatching(/^SELECT name FROM items\n/)]);
  });

  it("closing the tab during a run cancels it and forgets the tab's text", async () => {
    const { page } = world;
    const sent = await openConsole(page);
    await setText(page, endlessStatement);
    await expect.poll(() => storedText(page)).toBe(endlessStatement);
    await page.keyboard.press('Control+Enter');
    await page.getByTestId('stop-query-btn').waitFor();
    const requestId = (executions(sent)[0].args as { request: { request_id: string } }).request.request_id;
    await page.evaluate(() => window.__morvexStores!.tabStore.getState().closeTab('q1'));
    await expect.poll(() => sent.filter((call) => call.command === 'cancel_execution')).toEqual([{ command: 'cancel_execution', args: { requestId } }]);
    expect(await storedText(page)).toBeNull();
  });
});

describe('history', () => {
  it('keeps one entry per query, newest first, and loads an entry back into the editor', async () => {
    const { page } = world;
    const sent = await openConsole(page);
    for (const [index, sql] of ['SELECT name FROM items', 'SELECT count(*) AS n FROM items', '  SELECT name FROM items '].entries()) {
      await setText(page, sql);
      await runAndWait(page, index, sent);
    }
    await page.getByRole('button', { name: 'History' }).click();
    const entries = page.getByTestId('query-history-item');
    expect(await entries.allInnerTexts()).toEqual([
      expect.stringMatching(/^SELECT name FROM items\n.+\n\d+ms · 3 rows$/),
      expect.stringMatching(/^SELECT count\(\*\) AS n FROM items\n.+\n\d+ms · 1 rows$/),
    ]);

    // The editor's text is itself a history entry, so loading another one asks nothing.
    await entries.nth(1).locator('.query-history-item-load').click();
    await expect.poll(() => storedText(page)).toBe('SELECT count(*) AS n FROM items');
    expect(await page.locator('.query-history-panel').count()).toBe(0);
    expect(await page.getByRole('alertdialog').count()).toBe(0);
  });
});

describe('editor help', () => {
  it('formats with Ctrl+Shift+F, completes the columns of a named table, and suggests from history while Suggest is on', async () => {
    const { page } = world;
    const sent = await openConsole(page);
    await setText(page, 'select id,name from items where id>1');
    await page.keyboard.press('Control+Shift+F');
    await expect.poll(() => storedText(page)).toBe('select\n  id,\n  name\nfrom\n  items\nwhere\n  id > 1');

    await setText(page, 'SELECT items.');
    await page.keyboard.press('Control+Space');
    const suggestions = page.locator('.query-editor-zoom .suggest-widget .monaco-list-row .label-name');
    await expect.poll(() => suggestions.allInnerTexts()).toEqual(['id', 'name']);
    await page.keyboard.press('Escape');

    await setText(page, 'SELECT name FROM items');
    await runAndWait(page, 0, sent);
    const ghost = page.locator('.query-editor-zoom .ghost-text-decoration');
    const ghostParts = page.locator('.query-editor-zoom [class*="ghost-text-decoration"]');
    await setText(page, '');
    await page.keyboard.type('SEL');
    await ghost.waitFor();
    // The editor draws the part the open suggestion list would insert apart from the rest.
    const ghostText = async () => (await ghostParts.allInnerTexts()).join('').replaceAll('\u00a0', ' ');
    expect(await ghostText()).toBe('ECT name FROM items');

    const suggest = page.getByRole('button', { name: 'Suggest' });
    await suggest.click();
    expect(await suggest.getAttribute('title')).toBe('Enable inline suggestions from history');
    await setText(page, '');
    await page.keyboard.type('SELE');
    // The suggestion would have shown long before the text rests and is sent for checking.
    await expect.poll(() => validated(sent, 'SELE')).toBe(true);
    expect(await ghostParts.count()).toBe(0);
  });

  it('suggests from history on the first keys typed, also in a page that has not been idle since the editor opened', async () => {
    const { page } = world;
    // Idle callbacks run only once their timeout passes, as in a page kept busy on a loaded machine.
    await page.addInitScript(() => {
      window.requestIdleCallback = (callback, options) =>
        options?.timeout === undefined ? 0 : window.setTimeout(() => callback({ didTimeout: true, timeRemaining: () => 0 }), options.timeout);
      window.cancelIdleCallback = (handle) => window.clearTimeout(handle);
    });
    const sent = await openConsole(page);
    await setText(page, 'SELECT name FROM items');
    await runAndWait(page, 0, sent);
    await setText(page, '');
    await page.keyboard.type('SEL');
    await page.locator('.query-editor-zoom .ghost-text-decoration').waitFor();
    const ghostParts = page.locator('.query-editor-zoom [class*="ghost-text-decoration"]');
    expect((await ghostParts.allInnerTexts()).join('').replaceAll('\u00a0', ' ')).toBe('ECT name FROM items');
  });
});

describe('the split', () => {
  it('follows the pointer at any zoom, within 15 % and 85 % of the console', async () => {
    const { page } = world;
    await openConsole(page);
    await page.getByText('Execute a query to see results here').click();
    for (let step = 0; step < 5; step += 1) await page.keyboard.press('Control+Equal');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('morvex-zoom'))).toBe('150');
    const section = page.locator('.query-editor-section');
    const handle = page.getByRole('separator', { name: 'Resize editor' });
    const consoleBox = (await page.locator('.query-console').boundingBox())!;
    const before = (await section.boundingBox())!.height;
    const grip = (await handle.boundingBox())!;
    const x = grip.x + grip.width / 2;
    const y = grip.y + grip.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + 90, { steps: 3 });
    expect(await page.evaluate(() => document.body.style.cursor)).toBe('row-resize');
    expect((await section.boundingBox())!.height).toBeCloseTo(before + 90, 0);
    await page.mouse.move(x, consoleBox.y + consoleBox.height + 200, { steps: 3 });
    await page.mouse.up();
    expect(await page.evaluate(() => document.body.style.cursor)).toBe('');
    expect(await handle.getAttribute('aria-valuenow')).toBe('85');
  });
});

describe('saved queries', () => {
  type Stored = { id: string; name: string; sql: string; connection_id: string | null; database: string | null };
  const storeFile = () => join(world.suite.home, '.morvex', 'saved_queries.json');
  const storedQueries = () => JSON.parse(readFileSync(storeFile(), 'utf8')) as Stored[];

  it('saves under a name, saves changes, loads into another tab and deletes, all in the store file', async () => {
    const { page } = world;
    await openConsole(page);
    const saveButton = page.getByTestId('save-query-btn');
    await setText(page, 'SELECT name FROM items');
    await page.keyboard.press('Control+s');
    const dialog = page.getByRole('dialog', { name: 'Save Query' });
    await dialog.getByPlaceholder('Enter query name...').fill('  Item names ');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => toasts(page)).toContainEqual({ type: 'success', message: 'Query "Item names" saved' });
    const [saved] = storedQueries();
    expect(saved).toMatchObject({ name: 'Item names', sql: 'SELECT name FROM items', connection_id: 'lite', database: 'main' });
    expect(storedQueries()).toHaveLength(1);
    expect((await tabBar(page)).titles).toEqual(['Item names']);
    expect([await saveButton.innerText(), await saveButton.isDisabled()]).toEqual(['Save', true]);
    expect((await tabStoreState(page)).dirtyTabs).toEqual({});

    await setText(page, 'SELECT name FROM items ORDER BY name DESC');
    expect([await saveButton.innerText(), await saveButton.isDisabled()]).toEqual(['Save changes', false]);
    expect((await tabStoreState(page)).dirtyTabs).toEqual({ q1: ['query'] });
    await saveButton.click();
    await expect.poll(() => storedQueries()).toEqual([{ ...saved, sql: 'SELECT name FROM items ORDER BY name DESC', updated_at: expect.any(Number) }]);
    await expect.poll(() => toasts(page)).toContainEqual({ type: 'success', message: 'Saved changes to "Item names"' });

    // Another tab loads it over its untouched default text without asking.
    await openTabs(page, [queryTab('q2')]);
    await editorLines(page).nth(1).waitFor();
    await page.getByRole('button', { name: 'Saved' }).click();
    const item = page.getByTestId('saved-query-item');
    expect(await item.locator('.saved-query-name').innerText()).toBe('Item names');
    await item.locator('.saved-query-load').click();
    await expect.poll(() => storedText(page, 'q2')).toBe('SELECT name FROM items ORDER BY name DESC');
    expect((await tabBar(page)).titles).toEqual(['Item names', 'Item names']);

    await page.getByRole('button', { name: 'Saved' }).click();
    await page.getByTestId('saved-query-item').getByTitle('Delete').click();
    await page.getByText('No saved queries yet').waitFor();
    expect(storedQueries()).toEqual([]);
    // The editor keeps the deleted query's text.
    expect(await storedText(page, 'q2')).toBe('SELECT name FROM items ORDER BY name DESC');
  });
});
