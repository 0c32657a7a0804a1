// What a new user trips over, against the real backend on SQLite files: a view that throws stays in
// its tab with a reload, the password that no credential store kept is named on save, the large text
// editor keeps its rows and columns whatever the value, row numbers past 9,999 are shown whole, the
// history and saved-queries panels leave their toggles reachable, a narrow window overlaps nothing,
// and an error names the connection as the user saved it.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page, Route } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { ConnectionConfig } from '../../src/lib/records';
import { tableTabId } from '../../src/lib/tabIds';
import { sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { useBrowserSuite } from './harness';
import { openTabs, startPage, tabRecord } from './pageStores';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1280, height: 800 });
const scratch = useScratchDirectory();

const shopScript = `
  CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
  INSERT INTO items (name) VALUES ('item 1'), ('item 2'), ('item 3');
  CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);
  INSERT INTO notes (body) VALUES ('short');
`;

/** The shop saved as connection `shop` ("Shop") and connected from the page's store. */
async function openShop(page: Page, script = shopScript, name = 'Shop'): Promise<ConnectionConfig> {
  const config = sqliteConnectionRecord('shop', name, { database: scratch.sqliteFile('shop.db', script) });
  await world.suite.invoke('save_connection', { config });
  await startPage(page);
  await page.evaluate((saved) => window.__morvexStores!.connectionStore.getState().connectTo(saved), config);
  return config;
}

const tableTab = (table: string) => tabRecord(tableTabId('shop', 'main', 'main', table), `main.${table}`, { connectionId: 'shop', table });
const shownPane = (page: Page) => page.locator('.tab-pane:not([style*="none"])');

/** Opens a console on connection `connectionId`'s main database and runs `sql` there. */
async function runInConsole(page: Page, connectionId: string, sql: string): Promise<void> {
  await openTabs(page, [tabRecord('q1', 'Query - main', { type: 'query', connectionId, database: 'main', schema: '' })]);
  await page.locator('.query-editor-zoom textarea').focus();
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(sql);
  await page.keyboard.press('Control+Enter');
}

describe('a view that throws', () => {
  it('shows the failure in its own tab with a reload, while the rest of the page goes on', async () => {
    const { page } = world;
    await openShop(page);
    // An answer the view cannot draw: a table type that is not text.
    let poisoned = true;
    await page.route('**/ipc/list_tables', async (route: Route) => {
      if (!poisoned) return route.continue();
      const answer = (await (await route.fetch()).json()) as { table_type: unknown }[];
      await route.fulfill({ json: answer.map((table) => ({ ...table, table_type: { broken: '<img src=x onerror=window.__xss=1>' } })) });
    });
    await openTabs(page, [tableTab('items')]);
    const failed = shownPane(page).getByRole('alert');
    await expect.poll(() => failed.textContent()).toContain('This tab stopped working: main.items');
    expect(await failed.getByLabel('Error details').textContent()).not.toBe('');

    poisoned = false;
    await openTabs(page, [tableTab('notes')]);
    await shownPane(page).locator('.tv-header').waitFor();
    expect(await page.locator('.app-layout').count()).toBe(1);
    expect(await page.getByRole('tree', { name: 'Connections' }).count()).toBe(1);

    await page.locator('.tab-bar .tab', { hasText: 'main.items' }).click();
    await shownPane(page).getByRole('button', { name: 'Reload tab' }).click();
    await expect.poll(() => shownPane(page).locator('.tv-name-line').textContent()).toBe('main.items');
    expect(await shownPane(page).getByRole('alert').count()).toBe(0);
    expect(await page.evaluate(() => (window as { __xss?: number }).__xss)).toBeUndefined();
  });
});

/** Whether a click at the middle of `name`'s button would reach the button and not what covers it. */
function reachable(page: Page, name: string): Promise<boolean> {
  return page
    .getByRole('toolbar', { name: 'Query' })
    .getByRole('button', { name, exact: true })
    .evaluate((button) => {
      const box = button.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return hit !== null && button.contains(hit);
    });
}

describe('the console side panels', () => {
  it('leave the toggles that opened them reachable, and those toggles close them', async () => {
    const { page } = world;
    await openShop(page);
    await openTabs(page, [tabRecord('q1', 'Query - main', { type: 'query', connectionId: 'shop', database: 'main', schema: '' })]);
    const toolbar = page.getByRole('toolbar', { name: 'Query' });
    for (const [name, panel] of [
      ['History', '.query-history-panel'],
      ['Saved', '.saved-queries-panel'],
    ]) {
      await toolbar.getByRole('button', { name, exact: true }).click();
      await page.locator(panel).waitFor();
      expect(await reachable(page, name), name).toBe(true);
      await toolbar.getByRole('button', { name, exact: true }).click({ timeout: 2000 });
      await page.locator(panel).waitFor({ state: 'detached' });
    }
  });
});

describe('a narrow window', () => {
  it.each([
    [600, '100', 'dark'],
    [700, '100', 'light'],
    [600, '150', 'light'],
    [700, '150', 'dark'],
  ])('at %i×500 and %s%% (%s) cuts the table name to a few characters and its ellipsis, clear of the header buttons', async (width, zoom, theme) => {
    const { page } = world;
    await page.setViewportSize({ width, height: 500 });
    const config = sqliteConnectionRecord('shop', 'Shop', {
      database: scratch.sqliteFile('narrow.db', `CREATE TABLE a_table_with_a_name_long_enough_to_need_cutting (id INTEGER PRIMARY KEY);`),
    });
    await world.suite.invoke('save_connection', { config });
    await startPage(page, { 'morvex-zoom': zoom, 'morvex-theme': theme });
    await page.evaluate((saved) => window.__morvexStores!.connectionStore.getState().connectTo(saved), config);
    await openTabs(page, [tableTab('a_table_with_a_name_long_enough_to_need_cutting')]);
    await shownPane(page).locator('.tv-pill').waitFor({ state: 'attached' });
    const header = await shownPane(page)
      .locator('.tv-header')
      .evaluate((head) => {
        const box = (element: Element) => element.getBoundingClientRect();
        const title = box(head.querySelector('.tv-title')!);
        const actions = box(head.querySelector('.tv-actions')!);
        const line = head.querySelector<HTMLElement>('.tv-name-line')!;
        const first = document.createRange();
        first.setStart(line.querySelector('.tv-schema-name')!.firstChild!, 0);
        first.setEnd(line.querySelector('.tv-schema-name')!.firstChild!, 1);
        const shown = (element: Element) => getComputedStyle(element).display !== 'none';
        return {
          // One character and the ellipsis at least, whole inside the title, left of the buttons.
          nameShowsCharacterAndEllipsis: line.clientWidth >= 2 * first.getBoundingClientRect().width - 0.5,
          nameCut: [getComputedStyle(line).textOverflow, line.scrollWidth > line.clientWidth],
          nameInside: box(line).right <= title.right + 0.5 && box(line).right <= actions.left,
          pillsInside: Array.from(head.querySelectorAll('.tv-pill'))
            .filter(shown)
            .every((pill) => box(pill).right <= title.right + 0.5 && box(pill).right <= actions.left),
          // Every button whole in the window, and a click at its middle reaches it.
          buttonsReachable: Array.from(head.querySelectorAll('.tv-actions button')).map((button) => {
            const { left, right, top, bottom } = box(button);
            const hit = document.elementFromPoint((left + right) / 2, (top + bottom) / 2);
            return right <= window.innerWidth && left >= title.right && hit !== null && button.contains(hit);
          }),
        };
      });
    expect(header).toEqual({
      nameShowsCharacterAndEllipsis: true,
      nameCut: ['ellipsis', true],
      nameInside: true,
      pillsInside: true,
      buttonsReachable: [true, true, true],
    });
    for (const name of ['Query', 'Data', 'Schema']) {
      expect(
        await shownPane(page)
          .locator('.tv-actions')
          .getByRole(name === 'Query' ? 'button' : 'tab', { name, exact: true })
          .count(),
        name,
      ).toBe(1);
    }
  });

  it('keeps every section description of the connection dialog inside its button', async () => {
    const { page } = world;
    await page.setViewportSize({ width: 700, height: 700 });
    await startPage(page);
    await page.getByRole('button', { name: 'New Connection', exact: true }).click();
    const nav = page.getByTestId('connection-dialog').locator('.connection-nav-item');
    await nav.first().waitFor();
    const spills = await nav.evaluateAll((buttons) =>
      buttons.flatMap((button) => {
        const outer = button.getBoundingClientRect();
        return Array.from(button.querySelectorAll('.connection-nav-item__label, .connection-nav-item__description'), (part) => {
          const inner = part.getBoundingClientRect();
          const inside = inner.top >= outer.top && inner.bottom <= outer.bottom && inner.left >= outer.left && inner.right <= outer.right;
          return inside ? null : `${part.textContent}: ${JSON.stringify(inner)} in ${JSON.stringify(outer)}`;
        }).filter((spill) => spill !== null);
      }),
    );
    expect(spills).toEqual([]);
    expect(await nav.count()).toBeGreaterThan(1);
  });
});

describe('the large text editor', () => {
  it('has the same ten rows and sixty columns for a short value and a long one, inside the window', async () => {
    const { page } = world;
    const long = Array.from({ length: 100 }, (_, line) => `line ${line} `.padEnd(50, 'x')).join('\n');
    await openShop(page, `CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) VALUES ('item 3'), ('${long}');`);
    await openTabs(page, [tableTab('notes')]);
    const boxes: DOMRect[] = [];
    for (const row of ['0', '1']) {
      await shownPane(page).locator(`.ag-row[row-index="${row}"] [col-id="c1"]`).dblclick();
      const editor = page.locator('.ag-large-text textarea');
      await editor.waitFor();
      expect(await editor.evaluate((area) => [(area as HTMLTextAreaElement).rows, (area as HTMLTextAreaElement).cols])).toEqual([10, 60]);
      boxes.push(await editor.evaluate((area) => area.getBoundingClientRect().toJSON() as DOMRect));
      await page.keyboard.press('Escape');
      await editor.waitFor({ state: 'detached' });
    }
    expect([boxes[1].width, boxes[1].height]).toEqual([boxes[0].width, boxes[0].height]);
    for (const box of boxes) {
      expect(box.top).toBeGreaterThanOrEqual(0);
      expect(box.bottom).toBeLessThanOrEqual(800);
    }
  });
});

/** The shown row-number cells: their text and whether the text fits the cell. */
function rowNumbers(page: Page, colId: string): Promise<{ text: string; fits: boolean }[]> {
  return shownPane(page).evaluate(
    (pane, id) =>
      Array.from(pane.querySelectorAll<HTMLElement>(`.ag-row[row-index] [col-id="${id}"]`))
        .sort((a, b) => Number(a.closest('.ag-row')!.getAttribute('row-index')) - Number(b.closest('.ag-row')!.getAttribute('row-index')))
        .map((cell) => {
          const inner = cell.querySelector<HTMLElement>('.ag-cell-value') ?? cell;
          return { text: cell.textContent ?? '', fits: inner.scrollWidth <= inner.clientWidth && cell.scrollWidth <= cell.clientWidth };
        }),
    colId,
  );
}

const bigScript = (rows: number) => `
  CREATE TABLE big (id INTEGER PRIMARY KEY);
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows}) INSERT INTO big SELECT i FROM n;
`;

describe('row numbers', () => {
  it('are shown whole in the data grid on a page past row 100,000', async () => {
    const { page } = world;
    await openShop(page, bigScript(100_050));
    await openTabs(page, [tableTab('big')]);
    await shownPane(page).getByRole('button', { name: 'Last page', exact: true }).click();
    await expect.poll(async () => (await rowNumbers(page, '__rowNumber'))[0]?.text).toBe('100001');
    const shown = await rowNumbers(page, '__rowNumber');
    expect(shown.filter(({ fits }) => !fits)).toEqual([]);
  });

  it('are shown whole in the console result up to the row cap', { timeout: 90_000 }, async () => {
    const { page } = world;
    await openShop(page, bigScript(60_000));
    await runInConsole(page, 'shop', 'SELECT id FROM big');
    const body = shownPane(page).locator('.result-grid-body .ag-grid-viewport');
    await shownPane(page).locator('.result-grid-body .ag-row[row-index="0"]').waitFor({ timeout: 60_000 });
    await body.evaluate((viewport) => viewport.scrollTo(0, viewport.scrollHeight));
    await shownPane(page).locator('.result-grid-body .ag-row[row-index="49999"]').waitFor();
    const shown = await rowNumbers(page, '__rownum');
    expect(shown.map(({ text }) => text)).toContain('50000');
    expect(shown.filter(({ fits }) => !fits)).toEqual([]);
  });
});

describe('a save that no credential store answers', () => {
  // The test host runs without a credential store, as a desktop without a keyring would.
  it('says that the password was not kept and must be typed again', async () => {
    const { page } = world;
    await startPage(page);
    await page.getByRole('button', { name: 'New Connection', exact: true }).click();
    const dialog = page.getByTestId('connection-dialog');
    const fill = async (label: string, value: string) => {
      await dialog.getByLabel(label, { exact: true }).fill(value);
      await dialog.getByLabel(label, { exact: true }).blur();
    };
    await fill('Connection Name', 'Orders');
    await dialog.locator('.connection-nav-item[data-section="authentication"]').click();
    await fill('Username', 'bob');
    await fill('Password', 'pw-secret');
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect
      .poll(() => page.locator('.toast-message').allTextContents())
      .toEqual([
        `Saved "Orders", but no credential store answered, so its password was not kept. Type it again in the connection's settings before connecting.`,
      ]);
    const [stored] = JSON.parse(readFileSync(join(world.suite.home, '.morvex', 'connections.json'), 'utf8')) as Record<string, unknown>[];
    expect([stored.name, stored.password, stored.password_in_keychain]).toEqual(['Orders', '', false]);
  });
});

describe('a folder change that no credential store answers', () => {
  const connectionsFile = () => join(world.suite.home, '.morvex', 'connections.json');
  const notice = `Saved "Vault", but no credential store answered, so its password was not kept. Type it again in the connection's settings before connecting.`;

  it('says, for the rename and for the drag alike, that the password of the connection was not kept', async () => {
    const { page } = world;
    // A file with its password in plain text, as an older version kept it where no store answered.
    const record = sqliteConnectionRecord('vault', 'Vault', { database: scratch.sqliteFile('vault.db', shopScript) });
    mkdirSync(join(world.suite.home, '.morvex'), { recursive: true });
    writeFileSync(connectionsFile(), JSON.stringify([{ ...record, group: 'Team', password: 'pw-secret', password_in_keychain: false }]));
    await startPage(page);
    const tree = page.getByRole('tree', { name: 'Connections' });
    const row = (name: string) => tree.getByRole('treeitem', { name, exact: true });
    const toasts = () => page.locator('.toast-message').allTextContents();
    const stored = () =>
      (JSON.parse(readFileSync(connectionsFile(), 'utf8')) as Record<string, unknown>[]).map((entry) => [
        entry.group,
        entry.password,
        entry.password_in_keychain,
      ]);

    await row('Team folder').focus();
    await page.keyboard.press('F2');
    await page.getByRole('textbox', { name: 'Rename folder Team' }).fill('Ops');
    await page.keyboard.press('Enter');
    await expect.poll(toasts).toEqual([notice]);
    expect(stored()).toEqual([['Ops', '', false]]);

    await page.getByRole('button', { name: 'Dismiss notification' }).click();
    await expect.poll(toasts).toEqual([]);
    const from = (await row('Vault').boundingBox())!;
    const area = (await page.locator('.sidebar-content').boundingBox())!;
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(area.x + area.width / 2, area.y + area.height - 60, { steps: 10 });
    await page.mouse.up();
    await expect.poll(toasts).toEqual([notice]);
    expect(stored()).toEqual([[null, '', false]]);
  });
});

describe('a connection that is no longer open', () => {
  it('is named in the error as the user saved it, not by its id', async () => {
    const { page } = world;
    await openShop(page, shopScript, 'My <b>shop</b>');
    await openTabs(page, [tableTab('items')]);
    await shownPane(page).locator('.grid-pagination-page').waitFor();
    // Disconnected as the explorer does it, so the page knows the connection is closed.
    await page.evaluate(() => window.__morvexStores!.connectionStore.getState().disconnectFrom('shop'));
    await shownPane(page).getByRole('button', { name: 'Refresh now', exact: true }).click();
    await expect.poll(() => shownPane(page).textContent()).toContain('Connection "My <b>shop</b>" is not open');
    expect(await shownPane(page).textContent()).not.toContain("'shop'");
  });

  it('leaves the same words alone when the database server says them about an open connection', async () => {
    const { page } = world;
    const config = sqliteConnectionRecord('sq', 'Real Name', {
      database: scratch.sqliteFile(
        'trigger.db',
        `CREATE TABLE t (x); CREATE TRIGGER tr BEFORE INSERT ON t BEGIN SELECT RAISE(ABORT, 'Connection ''sq'' not found'); END;`,
      ),
    });
    await world.suite.invoke('save_connection', { config });
    await startPage(page);
    await page.evaluate((saved) => window.__morvexStores!.connectionStore.getState().connectTo(saved), config);
    await runInConsole(page, 'sq', 'INSERT INTO t VALUES (1)');
    const error = shownPane(page).locator('.query-error[role="alert"] .query-error-text');
    await error.waitFor();
    expect(await error.innerText()).toBe("Connection 'sq' not found");
    expect(await page.evaluate(() => window.__morvexStores!.connectionStore.getState().isConnected('sq'))).toBe(true);
  });
});
