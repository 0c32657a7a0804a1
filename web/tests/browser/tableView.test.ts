// The table view in the built page against the real backend: a table opened from the explorer, the
// switch between data and structure kept in the tab across reloads, every inspector section filled
// from a SQLite file, the structure polled on a fake clock only while the tab is active, a failed
// load shown and cleared, and the references another table holds, against PostgreSQL.
import { randomBytes } from 'node:crypto';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ConnectionConfig, TableInfo } from '../../src/lib/records';
import { tableTabId } from '../../src/lib/tabIds';
import { connectionRecord, sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { writeSqliteFile } from '../fixtures/explorerCatalog';
import { referencesScript, shopScript } from '../fixtures/tableViewCatalog';
import { useBrowserSuite } from './harness';
import { pgRequired, pgServer as pg } from './pgServer';
import { openTabs, startPage, storedOpenTabs, tabBar, tabRecord } from './pageStores';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1280, height: 800 });
const scratch = useScratchDirectory();

async function openShop(): Promise<ConnectionConfig> {
  const config = sqliteConnectionRecord('shop', 'Shop', { database: writeSqliteFile(scratch.path, 'shop.db', shopScript) });
  await world.suite.invoke('save_connection', { config });
  return config;
}

const connect = (config: ConnectionConfig) => world.suite.invoke('connect', { config });

/** A statement through the backend, as another program would change the database. */
const backendQuery = (connectionId: string, database: string, sql: string) =>
  world.suite.invoke('execute_query', { request: { connection_id: connectionId, database, sql } });

/** A table tab of the shop as the explorer opens it, on the given stored sub-tab. */
function shopTab(table: string, subTab?: string) {
  return tabRecord(tableTabId('shop', 'main', 'main', table), `main.${table}`, { connectionId: 'shop', table, ...(subTab && { subTab }) });
}

const tree = (page: Page) => page.getByRole('tree', { name: 'Connections' });
const treeRow = (page: Page, name: string) => tree(page).getByRole('treeitem', { name, exact: true });
const modeTab = (page: Page, name: 'Data' | 'Schema') => page.getByRole('tablist', { name: 'View mode' }).getByRole('tab', { name });
const sectionTab = (page: Page, label: string) => page.getByRole('tablist', { name: 'Schema sections' }).getByRole('tab', { name: label });
const panel = (page: Page, label: string) => page.getByRole('tabpanel', { name: label, exact: true });
const banner = (page: Page) => page.locator('.tv-error');
/** The data mode's panel of the shown tab, holding the data grid. */
const dataPanel = (page: Page) => page.locator('.tab-pane:not([style*="none"]) .tv-mode-panel-data');

/** The strip as it reads: each section's label, its count badge (null without) and whether it is current. */
function strip(page: Page): Promise<[string, string | null, boolean][]> {
  return page.$$eval('.tab-pane:not([style*="none"]) [role="tablist"][aria-label="Schema sections"] [role="tab"]', (tabs) =>
    tabs.map((tab) => {
      const count = tab.querySelector('.tv-count')?.textContent ?? null;
      const label = (tab.textContent ?? '').slice(0, (tab.textContent ?? '').length - (count?.length ?? 0));
      return [label, count, tab.getAttribute('aria-selected') === 'true'] as [string, string | null, boolean];
    }),
  );
}

/** The cell texts of the rows of the shown inspector panel. */
function rows(page: Page, label: string): Promise<string[][]> {
  return panel(page, label).evaluate((element) =>
    Array.from(element.querySelectorAll('tbody tr'), (row) => Array.from((row as HTMLTableRowElement).cells, (cell) => cell.textContent ?? '')),
  );
}

async function columnNames(page: Page): Promise<string[]> {
  return (await rows(page, 'Columns')).map((cells) => cells[1]);
}

/** The stored sub-tab of the tab with this id, once the debounced write has happened. */
async function storedSubTab(page: Page, id: string): Promise<unknown> {
  const stored = (await storedOpenTabs(page)) as { tabs: { id: string; subTab?: string }[] } | null;
  return stored?.tabs.find((tab) => tab.id === id)?.subTab;
}

const schemaShown = (page: Page) => modeTab(page, 'Schema').getAttribute('aria-selected');

describe('a SQLite table in its tab', () => {
  it('opens from the explorer on its data, switches to its structure and back, and reopens where it was after a reload', async () => {
    const { page } = world;
    await openShop();
    await startPage(page);
    await treeRow(page, 'Shop').dblclick();
    await treeRow(page, 'Tables').click();
    await treeRow(page, 'orders').click();
    const id = tableTabId('shop', 'main', 'main', 'orders');

    // The connect opened the connection's activity tab first.
    expect(await tabBar(page)).toEqual({ titles: ['Activity: Shop', 'main.orders'], active: 'main.orders' });
    expect(await page.locator('.tv-name-line').textContent()).toBe('main.orders');
    // The table's type comes with its metadata, an answer of its own after the name.
    await expect.poll(() => page.locator('.tv-pill').allTextContents()).toEqual(['BASE TABLE']);
    expect(await modeTab(page, 'Data').getAttribute('aria-selected')).toBe('true');
    await dataPanel(page).waitFor();

    await modeTab(page, 'Schema').click();
    await panel(page, 'Columns').waitFor();
    expect(await dataPanel(page).isVisible()).toBe(false);
    await expect.poll(() => storedSubTab(page, id)).toBe('schema');

    await sectionTab(page, 'Foreign Keys').click();
    await panel(page, 'Foreign Keys').waitFor();
    await expect.poll(() => storedSubTab(page, id)).toBe('schema:fks');

    await page.reload();
    await panel(page, 'Foreign Keys').waitFor();
    expect(await schemaShown(page)).toBe('true');
    expect((await strip(page)).filter(([, , current]) => current).map(([label]) => label)).toEqual(['Foreign Keys']);

    // Data and back: the inspector keeps its section; only the mode is stored.
    await modeTab(page, 'Data').click();
    await expect.poll(() => storedSubTab(page, id)).toBe('data');
    await modeTab(page, 'Schema').click();
    await panel(page, 'Foreign Keys').waitFor();
    await expect.poll(() => storedSubTab(page, id)).toBe('schema');
    await modeTab(page, 'Data').click();
    await expect.poll(() => storedSubTab(page, id)).toBe('data');

    await page.reload();
    await dataPanel(page).waitFor();
    expect(await schemaShown(page)).toBe('false');

    await page.getByRole('button', { name: 'Query' }).click();
    expect(await tabBar(page)).toEqual({ titles: ['Activity: Shop', 'main.orders', 'Query - orders'], active: 'Query - orders' });
  });

  it('fills every section from the backend, filters the columns and opens a foreign key’s target on its columns', async () => {
    const { page } = world;
    await connect(await openShop());
    await startPage(page);
    await openTabs(page, [shopTab('orders', 'schema')]);
    await panel(page, 'Columns').waitFor();

    // References: SQLite answers none. The table is not partitioned: no Partitions section.
    expect(await strip(page)).toEqual([
      ['Columns', '4', true],
      ['Constraints', '3', false],
      ['Indexes', '1', false],
      ['Foreign Keys', '1', false],
      ['References', null, false],
      ['Triggers', '1', false],
      ['Statistics', null, false],
    ]);
    expect(await rows(page, 'Columns')).toEqual([
      ['1', 'id', 'INTEGER', 'YES', '-', 'PKAUTO'],
      ['2', 'customer_id', 'INTEGER', 'NO', '-', 'FK'],
      ['3', 'total', 'REAL', 'YES', '0', ''],
      ['4', 'note', 'TEXT', 'YES', '-', ''],
    ]);
    expect(await panel(page, 'Columns').locator('.tv-badge-fk').getAttribute('title')).toBe('customers.id');
    expect(await panel(page, 'Columns').locator('.tv-badge-auto').getAttribute('title')).toBe('Auto-generated');

    const filter = page.getByRole('textbox', { name: 'Filter columns by name' });
    await filter.fill('  CUSTOMER ');
    expect(await rows(page, 'Columns')).toEqual([['2', 'customer_id', 'INTEGER', 'NO', '-', 'FK']]);
    await filter.fill(' zz ');
    expect(await rows(page, 'Columns')).toEqual([['No columns match “ zz ”']]);

    // The filter survives a trip through other sections.
    await sectionTab(page, 'Constraints').click();
    expect(await rows(page, 'Constraints')).toEqual([
      ['PRIMARY KEY', 'orders_pkey', '(id)'],
      ['FOREIGN KEY', 'fk_0', '(customer_id) REFERENCES customers(id)'],
      ['NOT NULL', '1 column', 'customer_id'],
    ]);
    expect(
      await panel(page, 'Constraints')
        .locator('.tv-badge')
        .evaluateAll((badges) => badges.map((badge) => badge.className)),
    ).toEqual(['tv-badge tv-badge-c tv-badge-c-primary-key', 'tv-badge tv-badge-c tv-badge-c-foreign-key', 'tv-badge tv-badge-c tv-badge-c-not-null']);
    await sectionTab(page, 'Columns').click();
    expect(await filter.inputValue()).toBe(' zz ');
    await page.getByRole('button', { name: 'Clear column filter' }).click();
    expect((await rows(page, 'Columns')).length).toBe(4);

    await sectionTab(page, 'Indexes').click();
    expect(await rows(page, 'Indexes')).toEqual([['orders_customer', 'customer_id', 'NO', 'BTREE']]);
    await sectionTab(page, 'References').click();
    expect(await rows(page, 'References')).toEqual([['Nothing references this table']]);
    await sectionTab(page, 'Triggers').click();
    expect(await rows(page, 'Triggers')).toEqual([['orders_touch', 'AFTER', 'UPDATE', 'orders']]);

    await sectionTab(page, 'Foreign Keys').click();
    expect(await rows(page, 'Foreign Keys')).toEqual([['fk_0', 'customer_id', 'customers.id', 'CASCADE', 'NO ACTION']]);
    await panel(page, 'Foreign Keys').getByRole('button', { name: 'customers.id' }).click();

    // The target opens under the id the explorer gives its data tab, on its columns.
    expect(await tabBar(page)).toEqual({ titles: ['main.orders', 'customers'], active: 'customers' });
    const opened = await page.evaluate(() => window.__morvexStores!.tabStore.getState().tabs[1]);
    expect(opened).toMatchObject({
      id: tableTabId('shop', 'main', 'main', 'customers'),
      type: 'table',
      table: 'customers',
      schema: 'main',
      connectionColor: '#89b4fa',
      subTab: 'schema:columns',
    });
    await panel(page, 'Columns').waitFor();
    await sectionTab(page, 'Constraints').click();
    expect(await rows(page, 'Constraints')).toEqual([
      ['PRIMARY KEY', 'customers_pkey', '(id)'],
      ['UNIQUE', 'sqlite_autoindex_customers_1', '(email)'],
      ['NOT NULL', '1 column', 'email'],
    ]);

    // Jumping again to the open table moves it back to its columns.
    await page.evaluate(() => window.__morvexStores!.tabStore.getState().setActiveTab(window.__morvexStores!.tabStore.getState().tabs[0].id));
    await panel(page, 'Foreign Keys').getByRole('button', { name: 'customers.id' }).click();
    await panel(page, 'Columns').waitFor();
    expect((await tabBar(page)).titles).toEqual(['main.orders', 'customers']);
  });

  it('restores each stored place: a section, an older bare section, an unknown section, and anything else as data', async () => {
    const { page } = world;
    await connect(await openShop());
    await startPage(page);
    const places: [string, 'true' | 'false', string | null][] = [
      ['schema:indexes', 'true', 'Indexes'],
      ['triggers', 'true', 'Triggers'],
      ['schema:nonsense', 'true', 'Columns'],
      ['schema:partitions', 'true', 'Columns'],
      ['schema:stats', 'true', 'Statistics'],
      ['nonsense', 'false', null],
    ];
    for (const [subTab, schema, section] of places) {
      await page.evaluate(() => window.__morvexStores!.tabStore.getState().closeAllTabs());
      await openTabs(page, [shopTab('orders', subTab)]);
      await expect.poll(() => schemaShown(page), { message: subTab }).toBe(schema);
      if (section === null) {
        await dataPanel(page).waitFor();
      } else {
        await panel(page, section).waitFor();
        expect(
          (await strip(page)).filter(([, , current]) => current).map(([label]) => label),
          subTab,
        ).toEqual([section]);
      }
    }

    // Opening the open tab with another place moves the view there.
    await openTabs(page, [shopTab('orders', 'schema:fks')]);
    await panel(page, 'Foreign Keys').waitFor();
    expect(await schemaShown(page)).toBe('true');
  });

  it('comes back from a session entry whose stored place is not text, on the place its type stands for', async () => {
    const { page } = world;
    await connect(await openShop());
    await startPage(page);
    const damaged = [
      { ...shopTab('orders'), subTab: 5 },
      { ...shopTab('customers'), type: 'inspector', subTab: { section: 'fks' } },
    ];
    await page.evaluate((tabs) => sessionStorage.setItem('morvex-open-tabs', JSON.stringify({ tabs, activeTabId: tabs[1].id })), damaged);
    await page.reload();

    await panel(page, 'Columns').waitFor();
    expect(await tabBar(page)).toEqual({ titles: ['main.orders', 'main.customers'], active: 'main.customers' });
    await page.evaluate((id) => window.__morvexStores!.tabStore.getState().setActiveTab(id), damaged[0].id);
    await dataPanel(page).waitFor();
    expect(await schemaShown(page)).toBe('false');
  });
});

describe('keeping the structure fresh', () => {
  /** Counts the page's structure loads of one table: its column listings. */
  function countColumnListings(page: Page, table: string): { count: number } {
    const seen = { count: 0 };
    page.on('request', (request) => {
      if (request.url().endsWith('/ipc/list_columns') && JSON.parse(request.postData() ?? '{}').table === table) seen.count += 1;
    });
    return seen;
  }

  /**
   * Stops the page's clock where it is: from here only `runFor` moves it. On a busy machine the
   * moment read from the page can pass before the pause reaches it, which the clock refuses; the
   * pause is then aimed again at a fresh moment.
   */
  async function pauseClock(page: Page) {
    for (let attempt = 1; ; attempt += 1) {
      try {
        await page.clock.pauseAt(await page.evaluate(() => Date.now() + 10));
        return;
      } catch (failure) {
        if (attempt === 20 || !String(failure).includes('to the past')) throw failure;
      }
    }
  }

  it('polls every 30 seconds while its tab is active, not while another tab is, and reloads at once on a catalog change', async () => {
    const { page } = world;
    await connect(await openShop());
    await page.clock.install();
    await startPage(page);
    const loads = countColumnListings(page, 'orders');
    await openTabs(page, [shopTab('orders', 'schema')]);
    await panel(page, 'Columns').waitFor();
    await pauseClock(page);
    expect(loads.count).toBe(1);

    await backendQuery('shop', 'main', 'ALTER TABLE orders ADD COLUMN shipped INTEGER');
    await page.clock.runFor(29_000);
    expect(loads.count).toBe(1);
    await page.clock.runFor(1_500);
    await expect.poll(() => columnNames(page)).toEqual(['id', 'customer_id', 'total', 'note', 'shipped']);
    expect(loads.count).toBe(2);

    // Another tab active: no poll, however long.
    await openTabs(page, [shopTab('orders', 'schema'), shopTab('customers')]);
    await dataPanel(page).waitFor();
    await page.clock.runFor(95_000);
    expect(loads.count).toBe(2);

    // Active again: the first poll comes a whole interval later.
    await page.evaluate((id) => window.__morvexStores!.tabStore.getState().setActiveTab(id), shopTab('orders').id);
    await panel(page, 'Columns').waitFor();
    await page.clock.runFor(29_000);
    expect(loads.count).toBe(2);
    await page.clock.runFor(1_500);
    await expect.poll(() => loads.count).toBe(3);

    // A catalog change of the connection (as after the explorer's DDL) reloads without waiting.
    await backendQuery('shop', 'main', 'ALTER TABLE orders ADD COLUMN packed INTEGER');
    await page.evaluate(() => window.__morvexStores!.connectionStore.getState().invalidateSchema('shop'));
    await expect.poll(() => columnNames(page)).toEqual(['id', 'customer_id', 'total', 'note', 'shipped', 'packed']);
    expect(loads.count).toBe(4);
  });

  it('shows a failed load in a banner over empty sections, and the next successful poll clears it', async () => {
    const { page } = world;
    const config = await openShop();
    await page.clock.install();
    await startPage(page);
    await openTabs(page, [shopTab('orders', 'schema')]);

    await banner(page).waitFor();
    expect(await banner(page).textContent()).toBe('Inspector data failed to load: Connection "Shop" is not open');
    expect(await rows(page, 'Columns')).toEqual([['No columns']]);

    // A failing poll changes nothing.
    await pauseClock(page);
    await page.clock.runFor(30_500);
    expect(await banner(page).textContent()).toBe('Inspector data failed to load: Connection "Shop" is not open');

    await connect(config);
    await page.clock.runFor(30_000);
    await expect.poll(() => banner(page).count()).toBe(0);
    expect(await columnNames(page)).toEqual(['id', 'customer_id', 'total', 'note']);
  });
});

// The References section and the partition badge need a server that answers them.
describe.runIf(pg !== null || pgRequired)('a PostgreSQL table that others reference', () => {
  const database = `morvex_table_view_${randomBytes(6).toString('hex')}`;
  const server = (id: string, name: string) =>
    connectionRecord(id, { db_type: 'postgres', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database: name });
  const admin = () => server('pg-admin', pg!.database);

  beforeAll(async () => {
    if (!pg) throw new Error('no PostgreSQL test server: start one with scripts/test-servers.sh start and source the env file it writes');
    await connect(admin());
    await backendQuery('pg-admin', pg.database, `CREATE DATABASE ${database}`);
  });

  afterAll(async () => {
    if (!pg) return;
    await world.suite.invoke('disconnect', { connectionId: 'pg' });
    await connect(admin());
    await backendQuery('pg-admin', pg.database, `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
    await world.suite.invoke('disconnect', { connectionId: 'pg-admin' });
  });

  it('lists the foreign keys pointing at it and opens each referencing table in its own schema', async () => {
    const { page } = world;
    const config = server('pg', database);
    await world.suite.invoke('save_connection', { config });
    await connect(config);
    await backendQuery('pg', database, referencesScript);
    await startPage(page);
    const customers = tabRecord(tableTabId('pg', database, 'public', 'customers'), 'customers', {
      connectionId: 'pg',
      database,
      schema: 'public',
      table: 'customers',
      subTab: 'schema:refs',
    });
    await openTabs(page, [customers]);
    await panel(page, 'References').waitFor();

    expect((await strip(page)).find(([label]) => label === 'References')).toEqual(['References', '2', true]);
    expect(await rows(page, 'References')).toEqual([
      ['invoices_buyer_fk', 'billing.invoices', 'buyer', 'id', 'NO ACTION', 'CASCADE'],
      ['orders_customer_fk', 'public.orders', 'customer_id', 'id', 'CASCADE', 'NO ACTION'],
    ]);

    await panel(page, 'References').getByRole('button', { name: 'billing.invoices' }).click();
    await panel(page, 'Columns').waitFor();
    expect(await page.evaluate(() => window.__morvexStores!.tabStore.getState().tabs[1])).toMatchObject({
      id: tableTabId('pg', database, 'billing', 'invoices'),
      title: 'invoices',
      schema: 'billing',
      table: 'invoices',
      subTab: 'schema:columns',
    });
    expect(await columnNames(page)).toEqual(['id', 'buyer']);

    // A partitioned table shows its strategy beside its type.
    const listed = (await world.suite.invoke('list_tables', { connectionId: 'pg', database, schema: 'public' })) as TableInfo[];
    const events = tabRecord(tableTabId('pg', database, 'public', 'events'), 'events', {
      connectionId: 'pg',
      database,
      schema: 'public',
      table: 'events',
    });
    await openTabs(page, [customers, events]);
    await expect
      .poll(() => page.locator('.tab-pane:not([style*="none"]) .tv-pill').allTextContents())
      .toEqual([listed.find((table) => table.name === 'events')!.table_type, 'range']);
    expect(await page.locator('.tab-pane:not([style*="none"]) .tv-pill').nth(1).getAttribute('class')).toBe('tv-pill tv-pill-range');
  });
});
