// The explorer in the built page against the real backend, on SQLite files: connecting from the
// tree, expanding, filtering, refreshing after a change made behind the page's back, the keyboard
// through a schema of 5,000 tables in a windowed list, connection folders made, renamed and filled
// by dragging with the mouse, drop and truncate carried out only after their confirmation, and, on
// PostgreSQL, the truncate's question naming every table its cascade empties.
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ConnectionConfig } from '../../src/lib/records';
import { connectionRecord, sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { numberedTable, numberedTablesScript, shopScript, shopTables, shopViews, writeSqliteFile } from '../fixtures/explorerCatalog';
import { writeMeasurement } from './artifacts';
import { useBrowserSuite } from './harness';
import { pgRequired, pgServer as pg, psql } from './pgServer';
import { startPage, tabBar } from './pageStores';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1100, height: 720 });
const scratch = useScratchDirectory();

async function savedConnection(id: string, name: string, script: string, fields: Partial<ConnectionConfig> = {}) {
  const config = sqliteConnectionRecord(id, name, { database: writeSqliteFile(scratch.path, `${id}.db`, script), ...fields });
  await world.suite.invoke('save_connection', { config });
  return config;
}

const tree = (page: Page) => page.getByRole('tree', { name: 'Connections' });
const row = (page: Page, name: string) => tree(page).getByRole('treeitem', { name, exact: true });

/** The accessible names of the tree's rows in document order. */
function shownRows(page: Page): Promise<string[]> {
  return page.$$eval('[role="tree"] [role="treeitem"]', (rows) => rows.map((element) => element.getAttribute('aria-label') ?? ''));
}

const expanded = (page: Page, name: string) => row(page, name).getAttribute('aria-expanded');

/** A query through the backend, as another program would change the file. */
function backendQuery(connectionId: string, sql: string): Promise<unknown> {
  return world.suite
    .invoke('execute_query', { request: { connection_id: connectionId, database: 'main', sql } })
    .then((result) => (result as { rows: unknown[] }).rows);
}

async function savedGroups(): Promise<Record<string, string | null>> {
  const saved = (await world.suite.invoke('load_connections')) as ConnectionConfig[];
  return Object.fromEntries(saved.map((config) => [config.id, config.group]));
}

async function menuChoice(page: Page, rowName: string, choice: string) {
  await row(page, rowName).click({ button: 'right' });
  await page
    .getByRole('menu', { name: `${rowName} actions` })
    .getByRole('menuitem', { name: choice, exact: true })
    .click();
}

/** Connects Shop from the tree and opens its folders of tables and, if asked, of views. */
async function openShop(page: Page, withViews = false) {
  await row(page, 'Shop').dblclick();
  await row(page, 'Tables').waitFor();
  await row(page, 'Tables').click();
  await row(page, shopTables[0]).waitFor();
  if (!withViews) return;
  await row(page, 'Views').click();
  await row(page, shopViews[0]).waitFor();
}

const center = (box: { x: number; y: number; width: number; height: number }) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });

describe('a saved SQLite connection in the tree', () => {
  it('connects on a double click and opens on its only database; its folders list tables, views and no functions', async () => {
    const { page } = world;
    await savedConnection('shop', 'Shop', shopScript);
    await savedConnection('spare', 'Spare', 'CREATE TABLE t (x);');
    await startPage(page);
    await expect.poll(() => shownRows(page)).toEqual(['Shop', 'Spare']);
    expect(await expanded(page, 'Shop')).toBeNull();

    // A click on a closed connection's row does nothing.
    await row(page, 'Spare').click();
    await row(page, 'Shop').dblclick();
    await expect.poll(() => shownRows(page)).toEqual(['Shop', 'main', 'Tables', 'Views', 'Functions', 'Spare']);
    expect([await expanded(page, 'Shop'), await expanded(page, 'main'), await expanded(page, 'Tables')]).toEqual(['true', 'true', 'false']);
    expect(await page.evaluate(() => [...window.__morvexStores!.connectionStore.getState().activeConnections])).toEqual(['shop']);

    for (const folder of ['Tables', 'Views', 'Functions']) await row(page, folder).click();
    await expect.poll(() => shownRows(page)).toEqual(['Shop', 'main', 'Tables', ...shopTables, 'Views', ...shopViews, 'Functions', '(empty)', 'Spare']);

    await row(page, 'orders').click();
    // The connect opened the connection's activity tab first.
    expect(await tabBar(page)).toEqual({ titles: ['Activity: Shop', 'main.orders'], active: 'main.orders' });

    // The row's own button connects without expanding.
    await row(page, 'Spare').hover();
    await page.getByRole('button', { name: 'Connect Spare' }).click();
    await expect.poll(() => page.getByRole('button', { name: 'Disconnect Spare' }).count()).toBe(1);
    expect(await expanded(page, 'Spare')).toBe('false');
  });

  it('filters by text after typing stops and by object type at once, and shows everything again when cleared', async () => {
    const { page } = world;
    await savedConnection('shop', 'Shop', shopScript);
    await startPage(page);
    await openShop(page, true);

    await page.getByRole('textbox', { name: 'Filter objects' }).fill('ORD');
    await expect.poll(() => shownRows(page)).toEqual(['Shop', 'main', 'Tables', 'order_items', 'orders', 'Views', 'big_orders']);

    await page.getByRole('button', { name: 'Filter by type' }).click();
    await page.getByRole('group', { name: 'Object types' }).getByLabel('Tables').uncheck();
    expect(await shownRows(page)).toEqual(['Shop', 'main', 'Views', 'big_orders']);
    expect(await page.locator('.tree-filter-btn').getAttribute('class')).toContain('tree-filter-active');

    await page.keyboard.press('Escape');
    await page.getByRole('textbox', { name: 'Filter objects' }).fill('');
    expect(await shownRows(page)).toEqual(['Shop', 'main', 'Views', ...shopViews, 'Functions']);

    await page.getByRole('button', { name: 'Filter by type' }).click();
    await expect.poll(() => page.getByRole('group', { name: 'Object types' }).getByLabel('Tables').isChecked()).toBe(false);
    await page.getByRole('group', { name: 'Object types' }).getByLabel('Tables').check();
    expect(await shownRows(page)).toEqual(['Shop', 'main', 'Tables', ...shopTables, 'Views', ...shopViews, 'Functions']);
  });

  it('shows a table created behind its back after "Refresh" on the folder', async () => {
    const { page } = world;
    await savedConnection('shop', 'Shop', shopScript);
    await startPage(page);
    await openShop(page);

    await backendQuery('shop', 'CREATE TABLE zebra (id INTEGER)');
    await menuChoice(page, 'Tables', 'Refresh');
    await expect.poll(() => shownRows(page)).toEqual(['Shop', 'main', 'Tables', ...shopTables, 'zebra', 'Views', 'Functions']);
    expect(await expanded(page, 'Tables')).toBe('true');
  });
});

describe('a schema of 5,000 tables', () => {
  const count = 5000;
  const tableId = (n: number) => `big:main:main:${numberedTable(n)}`;

  /** The mounted table rows and how many rows of their height the window plus its overscan holds. */
  const windowing = (page: Page) =>
    page.evaluate(() => {
      const rows = [...document.querySelectorAll<HTMLElement>('[role="treeitem"][data-tree-id^="big:main:main:t_"]')];
      const scroller = document.querySelector<HTMLElement>('.sidebar-content')!;
      const rowHeight = Math.min(...rows.map((element) => element.getBoundingClientRect().height));
      return { mounted: rows.length, fit: Math.ceil((scroller.clientHeight + 2 * 600) / rowHeight) };
    });

  const focusedId = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute('data-tree-id') ?? null);

  it('mounts only the window, and the keyboard walks it; End reaches the last table, its time written as a measurement', async () => {
    const { page } = world;
    await savedConnection('big', 'Big', numberedTablesScript(count));
    await startPage(page);

    await row(page, 'Big').focus();
    await page.keyboard.press('Enter');
    await row(page, 'Tables').waitFor();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await focusedId(page)).toBe('big:main:main:@tables');
    await page.keyboard.press('ArrowRight');
    await row(page, numberedTable(1)).waitFor();
    await page.keyboard.press('ArrowRight');
    expect(await focusedId(page)).toBe(tableId(1));
    for (let step = 0; step < 3; step += 1) await page.keyboard.press('ArrowDown');
    expect(await focusedId(page)).toBe(tableId(4));

    const before = await windowing(page);
    expect(before.mounted).toBeGreaterThan(10);
    expect(before.mounted).toBeLessThanOrEqual(before.fit + 3);

    // With views and functions switched off, the tables are the last rows of the tree.
    await page.getByRole('button', { name: 'Filter by type' }).click();
    const types = page.getByRole('group', { name: 'Object types' });
    await types.getByLabel('Views').uncheck();
    await types.getByLabel('Functions').uncheck();
    await page.keyboard.press('Escape');
    await row(page, numberedTable(4)).focus();

    // Timed in the page, from the key's arrival to the frame after the last table took the focus.
    await page.evaluate((lastId) => {
      const timing = new Promise<number>((resolve) => {
        let start: number | null = null;
        window.addEventListener(
          'keydown',
          (event) => {
            if (event.key === 'End') start = performance.now();
          },
          { capture: true },
        );
        const watch = () => {
          const last = document.querySelector(`[data-tree-id="${lastId}"]`);
          if (start !== null && last && document.activeElement === last) {
            requestAnimationFrame(() => resolve(performance.now() - start!));
          } else {
            requestAnimationFrame(watch);
          }
        };
        requestAnimationFrame(watch);
      });
      (window as unknown as { endTiming: Promise<number> }).endTiming = timing;
    }, tableId(count));
    await page.keyboard.press('End');
    const elapsed = await page.evaluate(() => (window as unknown as { endTiming: Promise<number> }).endTiming);
    writeMeasurement('explorer-end-key-5000-tables.json', { tables: count, keyToPaintMs: Math.round(elapsed) });
    // The row keeps the focus while the list places its window around it over the next frames.
    await page.evaluate(async () => {
      for (let frame = 0; frame < 5; frame += 1) await new Promise(requestAnimationFrame);
    });
    expect(await focusedId(page)).toBe(tableId(count));
    const inView = await page.evaluate((lastId) => {
      const box = document.querySelector(`[data-tree-id="${lastId}"]`)!.getBoundingClientRect();
      const area = document.querySelector('.sidebar-content')!.getBoundingClientRect();
      return box.top >= area.top && box.bottom <= area.bottom;
    }, tableId(count));
    expect(inView).toBe(true);
    const after = await windowing(page);
    expect(after.mounted).toBeLessThanOrEqual(after.fit + 3);

    await page.keyboard.press('ArrowUp');
    expect(await focusedId(page)).toBe(tableId(count - 1));
    await page.keyboard.press('Home');
    expect(await focusedId(page)).toBe('big');
  });
});

describe('connection folders', () => {
  it('are created, filled and emptied by dragging, renamed, and kept empty across a reload', async () => {
    const { page } = world;
    await savedConnection('shop', 'Shop', shopScript);
    await savedConnection('spare', 'Spare', 'CREATE TABLE t (x);');
    await startPage(page);

    await page.getByRole('button', { name: 'New folder' }).click();
    await page.getByRole('textbox', { name: 'New folder name' }).fill('Staging');
    await page.keyboard.press('Enter');
    await expect.poll(() => shownRows(page)).toEqual(['Staging folder', 'Empty folder. Drag connections here', 'Shop', 'Spare']);
    expect(await page.evaluate(() => localStorage.getItem('morvex-empty-folders'))).toBe('["Staging"]');

    // A name taken in another case is refused and the row stays open.
    await page.getByRole('button', { name: 'New folder' }).click();
    await page.getByRole('textbox', { name: 'New folder name' }).fill('staging');
    await page.keyboard.press('Enter');
    await page.getByText('A folder named "staging" already exists.').waitFor();
    await page.getByRole('button', { name: 'Cancel new folder' }).click();

    const drag = async (from: string, to: { x: number; y: number }) => {
      const start = center((await row(page, from).boundingBox())!);
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 10 });
      await page.mouse.up();
    };
    await drag('Shop', center((await row(page, 'Staging folder').boundingBox())!));
    await expect.poll(savedGroups).toEqual({ shop: 'Staging', spare: null });
    await expect.poll(() => shownRows(page)).toEqual(['Staging folder', 'Shop', 'Spare']);

    await row(page, 'Staging folder').focus();
    await page.keyboard.press('F2');
    await page.getByRole('textbox', { name: 'Rename folder Staging' }).fill('Live');
    await page.keyboard.press('Enter');
    await expect.poll(savedGroups).toEqual({ shop: 'Live', spare: null });
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Live folder');

    // Out of the folder, onto the empty part of the sidebar below the rows.
    const area = (await page.locator('.sidebar-content').boundingBox())!;
    await drag('Shop', { x: area.x + area.width / 2, y: area.y + area.height - 60 });
    await expect.poll(savedGroups).toEqual({ shop: null, spare: null });
    await expect.poll(() => shownRows(page)).toEqual(['Live folder', 'Empty folder. Drag connections here', 'Shop', 'Spare']);

    await page.reload();
    await row(page, 'Live folder').waitFor();
    expect(await shownRows(page)).toEqual(['Live folder', 'Empty folder. Drag connections here', 'Shop', 'Spare']);
    expect(await page.evaluate(() => localStorage.getItem('morvex-empty-folders'))).toBe('["Live"]');
  });
});

describe('dragging a connection', () => {
  /** The drop targets highlighted while a drag rests where it is: folders by name, and the area outside them. */
  const highlighted = (page: Page) =>
    page.evaluate(() => ({
      folders: Array.from(document.querySelectorAll('.connection-group.drag-over .connection-group-name'), (name) => name.textContent),
      outside: document.querySelector('.sidebar-content')!.classList.contains('sidebar-drop-active'),
    }));

  async function dragTo(page: Page, from: string, to: { x: number; y: number }, whileHeld: () => Promise<void>) {
    const start = center((await row(page, from).boundingBox())!);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 10 });
    await whileHeld();
    await page.mouse.up();
  }

  it('highlights only the target under the pointer, also for a folder named like no other place', async () => {
    const { page } = world;
    await savedConnection('shop', 'Shop', shopScript);
    await savedConnection('spare', 'Spare', 'CREATE TABLE t (x);', { group: 'Live' });
    await startPage(page, { 'morvex-empty-folders': JSON.stringify(['__ungrouped__']) });
    expect(await shownRows(page)).toEqual(['__ungrouped__ folder', 'Empty folder. Drag connections here', 'Live folder', 'Spare', 'Shop']);

    await dragTo(page, 'Shop', center((await row(page, '__ungrouped__ folder').boundingBox())!), async () => {
      await expect.poll(() => highlighted(page)).toEqual({ folders: ['__ungrouped__'], outside: false });
    });
    await expect.poll(savedGroups).toEqual({ shop: '__ungrouped__', spare: 'Live' });

    const area = (await page.locator('.sidebar-content').boundingBox())!;
    await dragTo(page, 'Spare', { x: area.x + area.width / 2, y: area.y + area.height - 60 }, async () => {
      await expect.poll(() => highlighted(page)).toEqual({ folders: [], outside: true });
    });
    await expect.poll(savedGroups).toEqual({ shop: '__ungrouped__', spare: null });
    expect(await highlighted(page)).toEqual({ folders: [], outside: false });
  });
});

describe('destructive actions', () => {
  const question = (page: Page, title: string) => page.getByRole('alertdialog', { name: title });

  it('truncate a table and drop tables and views only after confirming, through the backend', async () => {
    const { page } = world;
    await savedConnection('shop', 'Shop', shopScript);
    await startPage(page);
    await openShop(page, true);

    // From the keyboard: the row's menu opens under it, and the question starts on Cancel.
    await row(page, 'orders').focus();
    await page.keyboard.press('Shift+F10');
    await page.getByRole('menu', { name: 'orders actions' }).waitFor();
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    const truncate = question(page, 'Truncate Table');
    await truncate.waitFor();
    await page.keyboard.press('Enter');
    await truncate.waitFor({ state: 'detached' });
    expect(await backendQuery('shop', 'SELECT count(*) FROM orders')).toEqual([[3]]);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('orders');

    await menuChoice(page, 'orders', 'Truncate Table');
    expect(await truncate.locator('p').textContent()).toBe('Are you sure you want to truncate table "main.orders"? All data will be permanently deleted.');
    await truncate.getByRole('button', { name: 'Truncate Table' }).click();
    await truncate.waitFor({ state: 'detached' });
    await page.getByText('Truncated main.orders').waitFor();
    expect(await backendQuery('shop', 'SELECT count(*) FROM orders')).toEqual([[0]]);

    await menuChoice(page, 'order_items', 'Drop Table');
    const drop = question(page, 'Drop TABLE');
    expect(await drop.locator('p').textContent()).toBe('Are you sure you want to drop table "main.order_items"? This action cannot be undone.');
    await drop.getByRole('button', { name: 'Cancel' }).click();
    await drop.waitFor({ state: 'detached' });
    const objects = () => backendQuery('shop', "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') ORDER BY name");
    expect(await objects()).toEqual([...shopTables, ...shopViews].sort().map((name) => [name]));

    await menuChoice(page, 'order_items', 'Drop Table');
    await drop.getByRole('button', { name: 'Drop TABLE' }).click();
    await drop.waitFor({ state: 'detached' });
    await page.getByText('Dropped table main.order_items').waitFor();
    await menuChoice(page, 'customer_names', 'Drop View');
    await question(page, 'Drop VIEW').getByRole('button', { name: 'Drop VIEW' }).click();
    await page.getByText('Dropped view main.customer_names').waitFor();

    expect(await objects()).toEqual([['big_orders'], ['customers'], ['orders'], ['products']]);
    await expect.poll(() => shownRows(page)).toEqual(['Shop', 'main', 'Tables', 'customers', 'orders', 'products', 'Views', 'big_orders', 'Functions']);
    expect([await expanded(page, 'Tables'), await expanded(page, 'Views')]).toEqual(['true', 'true']);
  });

  it('keep a refusal inside the question as a sentence ending in the backend text, and change nothing', async () => {
    const { page } = world;
    const shop = await savedConnection('shop', 'Shop', shopScript);
    await startPage(page);
    await openShop(page, true);
    // The backend forgets the connection behind the page's back, so every action on it is refused;
    // the page still holds it open, so it cannot tell the backend's words from a server's and keeps them.
    await world.suite.invoke('disconnect', { connectionId: 'shop' });
    const refusal = "Connection 'shop' not found";

    for (const [rowName, choice, title, sentence] of [
      ['orders', 'Truncate Table', 'Truncate Table', `Couldn't truncate table "main.orders": ${refusal}`],
      ['orders', 'Drop Table', 'Drop TABLE', `Couldn't drop table "main.orders": ${refusal}`],
      ['big_orders', 'Drop View', 'Drop VIEW', `Couldn't drop view "main.big_orders": ${refusal}`],
    ]) {
      await menuChoice(page, rowName, choice);
      const dialog = question(page, title);
      await dialog.getByRole('button', { name: title }).click();
      expect(await dialog.getByRole('alert').textContent()).toBe(sentence);
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
    }
    const rows = (sql: string) => execFileSync('sqlite3', [shop.database, sql], { encoding: 'utf8' }).trim().split('\n');
    expect(rows("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') ORDER BY name")).toEqual([...shopTables, ...shopViews].sort());
    expect(rows('SELECT count(*) FROM orders')).toEqual(['3']);
  });
});

describe.runIf(pg !== null || pgRequired)('truncating a PostgreSQL table that others refer to', () => {
  const database = `morvex_explorer_${randomBytes(6).toString('hex')}`;
  beforeAll(() => {
    if (!pg) throw new Error('no PostgreSQL test server: start one with scripts/test-servers.sh start and source the env file it writes');
    psql(pg.database, `CREATE DATABASE ${database}`);
    // a <- b <- audit.c, c also referring to itself; d stands apart.
    psql(
      database,
      `CREATE SCHEMA audit;
       CREATE TABLE a (id int PRIMARY KEY);
       CREATE TABLE b (id int PRIMARY KEY, a_id int REFERENCES a);
       CREATE TABLE audit.c (id int PRIMARY KEY, b_id int REFERENCES b, parent int REFERENCES audit.c);
       CREATE TABLE d (id int PRIMARY KEY);
       INSERT INTO a VALUES (1); INSERT INTO b VALUES (1, 1); INSERT INTO audit.c VALUES (1, 1, 1); INSERT INTO d VALUES (1);`,
    );
    // An inheritance tree and a partitioned table, each with a table referring to a child only.
    psql(
      database,
      `CREATE TABLE parent_t (id int);
       CREATE TABLE child_t (id int PRIMARY KEY) INHERITS (parent_t);
       CREATE TABLE ref_child (child_id int REFERENCES child_t);
       CREATE TABLE part_t (id int PRIMARY KEY) PARTITION BY RANGE (id);
       CREATE TABLE audit.part_1 PARTITION OF part_t FOR VALUES FROM (0) TO (100);
       CREATE TABLE ref_part_1 (part_id int REFERENCES audit.part_1);
       CREATE TABLE ref_part (part_id int REFERENCES part_t);
       INSERT INTO parent_t VALUES (1); INSERT INTO child_t VALUES (1); INSERT INTO ref_child VALUES (1);
       INSERT INTO part_t VALUES (1); INSERT INTO ref_part_1 VALUES (1); INSERT INTO ref_part VALUES (1);`,
    );
  });

  afterAll(() => {
    if (pg) psql(pg.database, `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
  });

  it('names every table the cascade empties, then empties exactly those', async () => {
    const { page } = world;
    const config = connectionRecord('pg', { name: 'Chain', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database });
    await world.suite.invoke('save_connection', { config });
    await startPage(page);
    // With its password: the suites run without a keyring that could keep the saved one.
    await page.evaluate((record) => window.__morvexStores!.connectionStore.getState().connectTo(record), config);
    for (const name of ['Chain', database, 'public', 'Tables']) await row(page, name).click();
    await row(page, 'a').waitFor();

    await menuChoice(page, 'a', 'Truncate Table');
    const truncate = page.getByRole('alertdialog', { name: 'Truncate Table' });
    expect(await truncate.locator('p').textContent()).toBe(
      'Are you sure you want to truncate table "public.a"? All data will be permanently deleted. It also empties every ' +
        'table that inherits from it or refers to it, directly or through another: "b", "audit.c".',
    );
    await truncate.getByRole('button', { name: 'Truncate Table' }).click();
    await truncate.waitFor({ state: 'detached' });
    await page.getByText('Truncated public.a').waitFor();
    expect(psql(database, 'SELECT (SELECT count(*) FROM a), (SELECT count(*) FROM b), (SELECT count(*) FROM audit.c), (SELECT count(*) FROM d)')).toBe(
      '0|0|0|1',
    );

    // A table nothing refers to keeps the one-table question.
    await menuChoice(page, 'd', 'Truncate Table');
    expect(await truncate.locator('p').textContent()).toBe('Are you sure you want to truncate table "public.d"? All data will be permanently deleted.');
    await truncate.getByRole('button', { name: 'Cancel' }).click();
    await truncate.waitFor({ state: 'detached' });

    // Without ONLY the truncate also empties the children and partitions, and what refers to them.
    const counts = () =>
      psql(
        database,
        `SELECT ${['parent_t', 'child_t', 'ref_child', 'part_t', 'audit.part_1', 'ref_part_1', 'ref_part', 'd'].map((t) => `(SELECT count(*) FROM ONLY ${t})`).join(', ')}`,
      );
    expect(counts()).toBe('1|1|1|0|1|1|1|1');
    for (const [table, others, emptied] of [
      ['parent_t', '"child_t", "ref_child"', '0|0|0|0|1|1|1|1'],
      ['part_t', '"audit.part_1", "ref_part", "ref_part_1"', '0|0|0|0|0|0|0|1'],
    ]) {
      await menuChoice(page, table, 'Truncate Table');
      expect(await truncate.locator('p').textContent()).toBe(
        `Are you sure you want to truncate table "public.${table}"? All data will be permanently deleted. It also empties every ` +
          `table that inherits from it or refers to it, directly or through another: ${others}.`,
      );
      await truncate.getByRole('button', { name: 'Truncate Table' }).click();
      await truncate.waitFor({ state: 'detached' });
      await page.getByText(`Truncated public.${table}`).waitFor();
      expect(counts()).toBe(emptied);
    }
  });
});
