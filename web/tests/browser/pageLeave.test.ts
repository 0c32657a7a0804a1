// Edits made a moment before the page goes away survive it: an alter draft's dropped column, the
// console's text, a font setting and a newly opened tab, each followed 100 ms later by a reload (well
// inside every store's write delay), then looked for in the page loaded again, as the user would.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { useBrowserSuite } from './harness';
import { startPage, tabBar } from './pageStores';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1400, height: 900 });
const scratch = useScratchDirectory();

const tree = (page: Page) => page.getByRole('tree', { name: 'Connections' });
const row = (page: Page, name: string) => tree(page).getByRole('treeitem', { name, exact: true });
const alterDialog = (page: Page) => page.getByRole('dialog', { name: 'Alter Table' });
const editorLines = (page: Page) => page.locator('.query-editor-zoom .view-lines');

/** The page on a SQLite file with a table `items`, its connection open and its tables shown. */
async function openShop(page: Page): Promise<void> {
  const file = scratch.sqliteFile('shop.db', 'CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, note TEXT);');
  await world.suite.invoke('save_connection', { config: sqliteConnectionRecord('shop', 'Shop', { database: file }) });
  await startPage(page);
  page.setDefaultTimeout(10_000);
  await showTables(page);
}

async function showTables(page: Page): Promise<void> {
  await row(page, 'Shop').dblclick();
  await row(page, 'Tables').click();
  await row(page, 'items').waitFor();
}

async function openAlterDialog(page: Page) {
  await row(page, 'items').click({ button: 'right' });
  await page.getByRole('menu', { name: 'items actions' }).getByRole('menuitem', { name: 'Alter Table', exact: true }).click();
  const dialog = alterDialog(page);
  await dialog.getByRole('table', { name: 'Columns' }).waitFor();
  return dialog;
}

/** A reload 100 ms after the edit, as a user pressing F5 right after it; answers once the page is back. */
async function reloadSoonAfter(page: Page): Promise<void> {
  await page.waitForTimeout(100);
  await page.reload();
  await page.waitForFunction(() => window.__morvexStores?.connectionStore.getState().connectionsLoaded === true);
}

interface Case {
  label: string;
  edit(page: Page): Promise<void>;
  /** What the reloaded page shows of the edit. */
  shown(page: Page): Promise<unknown>;
  expected: unknown;
}

const cases: Case[] = [
  {
    label: "an alter draft's dropped column",
    async edit(page) {
      const dialog = await openAlterDialog(page);
      await dialog.getByRole('button', { name: 'Drop column note' }).click();
      await dialog.locator('[data-column="note"] .ate-name', { hasText: 'Dropped' }).waitFor();
    },
    async shown(page) {
      await showTables(page);
      const dialog = await openAlterDialog(page);
      return dialog.locator('[data-column="note"] .ate-name').textContent();
    },
    expected: 'noteDropped',
  },
  {
    label: "the console's text",
    async edit(page) {
      await page.evaluate(() => {
        window.__morvexStores!.tabStore.getState().openTab({
          id: 'q1',
          type: 'query',
          title: 'Query - main',
          connectionId: 'shop',
          connectionColor: '#89b4fa',
          database: 'main',
          schema: '',
        });
      });
      await editorLines(page).waitFor();
      // The tab itself is written first: only the text is the edit here.
      await expect.poll(() => page.evaluate(() => sessionStorage.getItem('morvex-open-tabs')?.includes('"q1"') ?? false)).toBe(true);
      await page.locator('.query-editor-zoom textarea').focus();
      await page.keyboard.press('Control+A');
      await page.keyboard.insertText('SELECT note FROM items;');
      await editorLines(page).getByText('note FROM').waitFor();
    },
    async shown(page) {
      await editorLines(page).waitFor();
      return (await editorLines(page).innerText()).replaceAll('\u00a0', ' ');
    },
    expected: 'SELECT note FROM items;',
  },
  {
    label: 'a font setting',
    async edit(page) {
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByTestId('preferences-menu-item').click();
      const dialog = page.getByRole('dialog', { name: 'Preferences' });
      await dialog.locator('.preferences-size-input').fill('17');
      await expect.poll(() => page.evaluate(() => document.documentElement.style.getPropertyValue('--ui-font-size'))).toBe('17px');
    },
    shown: (page) => page.evaluate(() => document.documentElement.style.getPropertyValue('--ui-font-size')),
    expected: '17px',
  },
  {
    label: 'a newly opened tab',
    async edit(page) {
      await row(page, 'items').dblclick();
      await page.locator('.tab-bar .tab').first().waitFor();
    },
    shown: async (page) => {
      await page.locator('.tab-bar .tab').first().waitFor();
      return (await tabBar(page)).titles;
    },
    expected: ['Activity: Shop', 'main.items'],
  },
];

describe('an edit made just before a reload', () => {
  it.each(cases)('keeps $label', async ({ edit, shown, expected }) => {
    const { page } = world;
    await openShop(page);
    await edit(page);
    await reloadSoonAfter(page);
    expect(await shown(page)).toEqual(expected);
  });
});
