// The views of one object or schema in the built page against the real backend: the DDL of tables,
// views and functions (equal to what `get_ddl` answers, copied through the real clipboard), table
// statistics (checked with sqlite3 and psql), the partitions of a range-partitioned table with rows
// in its default partition, and the schema diagram, with its draw and pan times for 1,000 tables
// printed as a measurement. Names that look like markup stay text in the diagram and the partitions.
import { randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ConnectionConfig, TableInfo, TableStats } from '../../src/lib/records';
import { ddlTabId, erdTabId, functionDdlTabId, tableStructureTabId, tableTabId } from '../../src/lib/tabIds';
import { formatStatBytes, parseSizeText } from '../../src/table/stats/statFormat';
import { formatPartitionBytes, formatShare } from '../../src/table/partitions/partitionRows';
import { connectionRecord, sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { writeSqliteFile } from '../fixtures/explorerCatalog';
import { writeMeasurement } from './artifacts';
import { useBrowserSuite } from './harness';
import { openTabs, startPage, tabBar, tabRecord } from './pageStores';
import { pgRequired, pgServer as pg, psql } from './pgServer';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1280, height: 800 });
const scratch = useScratchDirectory();

const markup = '<img src=x onerror=window.__xss=1>';
const columnMarkup = '<img src=x onerror=window.__xss=2>';

const shopScript = `
CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customers (id), total REAL);
CREATE VIEW big_orders AS SELECT id, total FROM orders WHERE total > 100;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) INSERT INTO orders SELECT i, NULL, i * 1.5 FROM n;
`;

const tree = (page: Page) => page.getByRole('tree', { name: 'Connections' });
const treeRow = (page: Page, name: string) => tree(page).getByRole('treeitem', { name, exact: true });
const shownPane = (page: Page) => page.locator('.tab-pane:not([style*="none"])');

async function menuChoice(page: Page, rowName: string, choice: string) {
  await treeRow(page, rowName).click({ button: 'right' });
  await page
    .getByRole('menu', { name: `${rowName} actions` })
    .getByRole('menuitem', { name: choice, exact: true })
    .click();
}

/** The shown editor's lines as text (the editor draws spaces as no-break spaces). */
function editorText(page: Page): Promise<string> {
  return shownPane(page)
    .locator('.view-lines')
    .evaluate((lines) =>
      Array.from(lines.querySelectorAll('.view-line'))
        .sort((a, b) => parseFloat((a as HTMLElement).style.top) - parseFloat((b as HTMLElement).style.top))
        .map((line) => (line.textContent ?? '').replace(/\u00a0/g, ' '))
        .join('\n'),
    );
}

/** How many token colours the shown editor uses: more than one means the SQL is highlighted. */
function tokenClasses(page: Page): Promise<number> {
  return shownPane(page)
    .locator('.view-lines')
    .evaluate((lines) => new Set(Array.from(lines.querySelectorAll('.view-line span span'), (token) => token.className)).size);
}

/** Opens the DDL tab the way the tab store holds it and checks it against the backend's own answer. */
async function expectDdlTab(page: Page, request: { connection_id: string; database: string; schema: string; object_name: string; object_type: string }) {
  const ddl = (await world.suite.invoke('get_ddl', { request })) as string;
  await shownPane(page).locator('.ddl-viewer .view-line').first().waitFor();
  // The editor wraps long lines, so its lines are compared without their breaks; the copy is exact.
  await expect.poll(async () => (await editorText(page)).replace(/\n/g, '')).toBe(ddl.replace(/\n/g, ''));
  expect(await shownPane(page).locator('.ddl-viewer-label').textContent()).toBe(`${request.object_type}: ${request.schema}.${request.object_name}`);
  await expect.poll(() => tokenClasses(page)).toBeGreaterThan(1);
  const copy = shownPane(page).getByRole('button', { name: 'Copy' });
  await copy.click();
  await shownPane(page).getByRole('button', { name: 'Copied' }).waitFor();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(ddl);
  return ddl;
}

/** The cards of the shown statistics view: label and value. */
function statCards(page: Page): Promise<[string, string][]> {
  return shownPane(page).evaluate((pane) =>
    Array.from(
      pane.querySelectorAll('.ts-card'),
      (card) => [card.querySelector('.ts-card-label')!.textContent ?? '', card.querySelector('.ts-card-value')!.textContent ?? ''] as [string, string],
    ),
  );
}

function storageBars(page: Page): Promise<[string, string][]> {
  return shownPane(page).evaluate((pane) =>
    Array.from(
      pane.querySelectorAll('.ts-bar'),
      (bar) => [bar.querySelector('.ts-bar-label')!.textContent ?? '', bar.querySelector('.ts-bar-value')!.textContent ?? ''] as [string, string],
    ),
  );
}

const scriptsLoaded = (page: Page) =>
  page.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .map((entry) => entry.name.split('/').pop() ?? '')
      .filter((name) => name.endsWith('.js')),
  );

describe('a SQLite database', () => {
  async function openShop(): Promise<ConnectionConfig> {
    const config = sqliteConnectionRecord('shop', 'Shop', { database: writeSqliteFile(scratch.path, 'shop.db', shopScript) });
    await world.suite.invoke('save_connection', { config });
    return config;
  }

  it('shows the DDL of a table and a view from the explorer, loading the viewer only then, and a function’s failure unchanged', async () => {
    const { page } = world;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: world.suite.origin });
    const config = await openShop();
    // The page's first idle-time request is the prefetch of the editor chunks: it is left out here,
    // so that the tab itself must bring the viewer's chunk. Later requests (the editor's own
    // background work) go through.
    await page.addInitScript(() => {
      const original = window.requestIdleCallback.bind(window);
      let prefetch = true;
      window.requestIdleCallback = (callback, options) => {
        if (!prefetch) return original(callback, options);
        prefetch = false;
        return 0;
      };
    });
    await startPage(page, { 'morvex-user-settings': JSON.stringify({ editorFontSize: 18 }) });
    expect((await scriptsLoaded(page)).filter((name) => name.startsWith('DDLViewer'))).toEqual([]);
    // The built page: the viewer's text lives in its own chunk, not in the script the page starts with.
    const entry = /<script type="module"[^>]*src="([^"]+)"/.exec(await (await fetch(world.suite.origin + '/')).text())![1];
    expect(await (await fetch(world.suite.origin + entry)).text()).not.toContain('Loading DDL...');
    await treeRow(page, 'Shop').dblclick();
    await treeRow(page, 'Tables').click();
    await menuChoice(page, 'orders', 'View DDL');
    // Connecting from the tree opened the connection's activity tab first.
    expect(await tabBar(page)).toEqual({ titles: ['Activity: Shop', 'DDL: orders'], active: 'DDL: orders' });
    const ddl = await expectDdlTab(page, { connection_id: 'shop', database: 'main', schema: 'main', object_name: 'orders', object_type: 'TABLE' });
    // The oracle: what the file itself records.
    expect(ddl).toBe(execFileSync('sqlite3', [config.database, "SELECT sql FROM sqlite_master WHERE name = 'orders'"], { encoding: 'utf8' }).trim());
    // The editor takes the editor font size of the preferences.
    expect(
      await shownPane(page)
        .locator('.view-line')
        .first()
        .evaluate((line) => getComputedStyle(line).fontSize),
    ).toBe('18px');
    const viewerChunks = (await scriptsLoaded(page)).filter((name) => name.startsWith('DDLViewer'));
    expect(viewerChunks).toHaveLength(1);
    expect(await (await fetch(`${world.suite.origin}/assets/${viewerChunks[0]}`)).text()).toContain('Loading DDL...');

    await treeRow(page, 'Views').click();
    await menuChoice(page, 'big_orders', 'View DDL');
    await expectDdlTab(page, { connection_id: 'shop', database: 'main', schema: 'main', object_name: 'big_orders', object_type: 'VIEW' });
    expect(
      await page.evaluate(() =>
        window
          .__morvexStores!.tabStore.getState()
          .tabs.filter(({ type }) => type === 'ddl')
          .map(({ id, objectType }) => [id, objectType]),
      ),
    ).toEqual([
      [ddlTabId('shop', 'main', 'main', 'orders'), 'TABLE'],
      [ddlTabId('shop', 'main', 'main', 'big_orders'), 'VIEW'],
    ]);

    // The file has no functions: the backend's failure is shown as it came, without toolbar.
    const failure = await world.suite
      .invoke('get_ddl', { request: { connection_id: 'shop', database: 'main', schema: 'main', object_name: 'nothing', object_type: 'FUNCTION' } })
      .then(
        () => null,
        (text: string) => text,
      );
    expect(failure).not.toBeNull();
    await openTabs(page, [
      tabRecord(functionDdlTabId('shop', 'main', 'main', 'nothing'), 'DDL: nothing()', {
        type: 'ddl',
        connectionId: 'shop',
        table: 'nothing',
        objectType: 'FUNCTION',
      }),
    ]);
    await expect.poll(() => shownPane(page).getByRole('alert').textContent()).toBe(failure);
    expect(await shownPane(page).locator('.ddl-viewer-toolbar').count()).toBe(0);
  });

  it('draws each search field as one rounded frame holding its icon and a borderless input', async () => {
    const { page } = world;
    const config = await openShop();
    await world.suite.invoke('connect', { config });
    await startPage(page);
    /** The shown search field's frame and its parts, as the engine lays them out. */
    const searchField = (placeholder: string) =>
      shownPane(page)
        .getByPlaceholder(placeholder)
        .evaluate((input) => {
          const frame = input.closest('.tv-filter')!;
          const box = (element: Element) => element.getBoundingClientRect().toJSON() as DOMRect;
          const style = getComputedStyle(input);
          return {
            frame: box(frame),
            frameRadius: getComputedStyle(frame).borderTopLeftRadius,
            input: box(input),
            icon: box(frame.querySelector('svg')!),
            inputBorders: [style.borderTopWidth, style.borderRightWidth, style.borderBottomWidth, style.borderLeftWidth],
            inputBackground: style.backgroundColor,
            inputShadow: style.boxShadow,
          };
        });
    const inside = (inner: DOMRect, outer: DOMRect) =>
      inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top && inner.bottom <= outer.bottom;
    const measure = async (placeholder: string) => {
      const field = await searchField(placeholder);
      return {
        placeholder,
        roundFrame: field.frameRadius !== '0px',
        inputBorders: field.inputBorders,
        inputBackground: field.inputBackground,
        inputShadow: field.inputShadow,
        inputInside: inside(field.input, field.frame),
        iconInside: inside(field.icon, field.frame),
      };
    };
    // At rest and while typing in it.
    const drawn = async (placeholder: string) => {
      const atRest = await measure(placeholder);
      await shownPane(page).getByPlaceholder(placeholder).focus();
      const focused = await measure(placeholder);
      await shownPane(page).getByPlaceholder(placeholder).blur();
      return [atRest, focused];
    };
    const oneFrame = (placeholder: string) =>
      Array(2).fill({
        placeholder,
        roundFrame: true,
        inputBorders: ['0px', '0px', '0px', '0px'],
        inputBackground: 'rgba(0, 0, 0, 0)',
        inputShadow: 'none',
        inputInside: true,
        iconInside: true,
      });

    await openTabs(page, [tabRecord(erdTabId('shop', 'main', 'main'), 'ERD: main', { type: 'erd', connectionId: 'shop' })]);
    const fields = [await drawn('Filter tables…')];
    await openTabs(page, [
      tabRecord(tableStructureTabId('shop', 'main', 'main', 'orders'), 'orders', { connectionId: 'shop', table: 'orders', subTab: 'schema' }),
    ]);
    fields.push(await drawn('Search columns...'));
    await page.getByTestId('schema-edit-btn').click();
    await page.locator('.ate-inline').waitFor();
    fields.push(await drawn('Search columns...'));
    // The grid's column organizer.
    await openTabs(page, [tabRecord(tableTabId('shop', 'main', 'main', 'orders'), 'main.orders', { connectionId: 'shop', table: 'orders' })]);
    await shownPane(page).getByRole('button', { name: 'Columns', exact: true }).click();
    await page.getByRole('dialog', { name: 'Organize columns' }).waitFor();
    fields.push(await drawn('Search columns...'));
    expect(fields).toEqual([oneFrame('Filter tables…'), oneFrame('Search columns...'), oneFrame('Search columns...'), oneFrame('Search columns...')]);
  });

  it('shows a table’s statistics in the inspector and in a statistics tab', async () => {
    const { page } = world;
    const config = await openShop();
    await world.suite.invoke('connect', { config });
    await startPage(page);
    const stats = (await world.suite.invoke('get_table_stats', { connectionId: 'shop', database: 'main', schema: 'main', table: 'orders' })) as TableStats;
    const count = execFileSync('sqlite3', [config.database, 'SELECT count(*) FROM orders'], { encoding: 'utf8' }).trim();
    const fileBytes = execFileSync('sqlite3', [config.database, 'SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()'], {
      encoding: 'utf8',
    }).trim();
    expect(parseSizeText(stats.total_size)).toBeCloseTo(Number(fileBytes), -2);

    await openTabs(page, [
      tabRecord(tableStructureTabId('shop', 'main', 'main', 'orders'), 'orders', { connectionId: 'shop', table: 'orders', subTab: 'schema:stats' }),
    ]);
    await shownPane(page).locator('.ts-card').first().waitFor();
    const cards = [
      ['Row Count', Number(count).toLocaleString('en-US')],
      ['Total Size', stats.total_size],
      ['Last Vacuum', '—'],
      ['Last Analyze', '—'],
    ];
    expect(await statCards(page)).toEqual(cards);
    // The engine keeps no sizes per table: data and indexes each stand for the whole file.
    expect(await storageBars(page)).toEqual([
      ['Data', formatStatBytes(parseSizeText(stats.data_size))],
      ['Indexes', formatStatBytes(parseSizeText(stats.index_size))],
    ]);
    expect(await shownPane(page).locator('.ts-legend').textContent()).toBe(`Live: ${Number(count).toLocaleString('en-US')}Dead: 0`);
    expect(await shownPane(page).locator('.ts-toolbar').count()).toBe(0);

    await openTabs(page, [tabRecord('stats:orders', 'Stats: orders', { type: 'stats', connectionId: 'shop', table: 'orders' })]);
    await shownPane(page).locator('.ts-card').first().waitFor();
    expect(await shownPane(page).locator('.ts-toolbar').textContent()).toBe('main.orders');
    expect(await statCards(page)).toEqual(cards);
  });
});

describe.runIf(pg !== null || pgRequired)('a PostgreSQL database', () => {
  const database = `morvex_object_views_${randomBytes(6).toString('hex')}`;
  const config = () =>
    connectionRecord('pg', { name: 'Objects', db_type: 'postgres', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database });

  beforeAll(() => {
    if (!pg) throw new Error('no PostgreSQL test server: start one with scripts/test-servers.sh start and source the env file it writes');
    psql(pg.database, `CREATE DATABASE ${database}`);
    psql(
      database,
      `CREATE TABLE customers (id integer PRIMARY KEY, name text NOT NULL);
       CREATE VIEW customer_names AS SELECT name FROM customers WHERE id > 0;
       CREATE FUNCTION add_one(n integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ SELECT n + 1 $$;
       -- Without autovacuum, whose maps would change the sizes between the view and the oracle.
       CREATE TABLE readings (id bigserial PRIMARY KEY, taken date NOT NULL, value double precision) WITH (autovacuum_enabled = false);
       INSERT INTO readings (taken, value) SELECT date '2024-01-01' + (i % 300), i FROM generate_series(1, 5000) i;
       DELETE FROM readings WHERE id % 10 = 0;
       ANALYZE readings;
       CREATE TABLE events (id integer, happened date) PARTITION BY RANGE (happened);
       CREATE TABLE events_2024 PARTITION OF events FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');
       CREATE TABLE events_2025 PARTITION OF events FOR VALUES FROM ('2025-01-01') TO ('2026-01-01');
       CREATE TABLE "${markup}" PARTITION OF events FOR VALUES FROM ('2026-01-01') TO ('2027-01-01');
       CREATE TABLE events_rest PARTITION OF events DEFAULT;
       INSERT INTO events SELECT i, date '2024-01-01' + i FROM generate_series(0, 1499) i;
       ANALYZE events;
       CREATE SCHEMA erd;
       CREATE TABLE erd.customers (id integer PRIMARY KEY, name text);
       CREATE TABLE erd.employees (id integer PRIMARY KEY, manager_id integer REFERENCES erd.employees (id));
       CREATE TABLE erd.orders (id integer PRIMARY KEY, customer_id integer REFERENCES erd.customers (id), sold_by integer REFERENCES erd.employees (id));
       CREATE TABLE erd."${markup}" (id integer PRIMARY KEY, "${columnMarkup}" integer REFERENCES erd.orders (id));`,
    );
  });

  afterAll(async () => {
    if (!pg) return;
    await world.suite?.invoke('disconnect', { connectionId: 'pg' }).catch(() => {});
    psql(pg.database, `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
  });

  async function connectPage(page: Page, stored: Record<string, string> = {}) {
    await world.suite.invoke('save_connection', { config: config() });
    await startPage(page, stored);
    // With its password: the suites run without a keyring that could keep the saved one.
    await page.evaluate((record) => window.__morvexStores!.connectionStore.getState().connectTo(record), config());
  }

  const tab = (id: string, title: string, fields: Parameters<typeof tabRecord>[2]) =>
    tabRecord(id, title, { connectionId: 'pg', database, schema: 'public', ...fields });

  it('shows the DDL of a table from the explorer, and of a view and a function, as the backend writes them', async () => {
    const { page } = world;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: world.suite.origin });
    await connectPage(page);
    for (const name of ['Objects', database, 'public', 'Tables']) await treeRow(page, name).click();
    await menuChoice(page, 'customers', 'View DDL');
    const table = await expectDdlTab(page, { connection_id: 'pg', database, schema: 'public', object_name: 'customers', object_type: 'TABLE' });
    expect(table).toContain('CREATE TABLE');
    expect(table).toContain('customers');

    await openTabs(page, [
      tab(ddlTabId('pg', database, 'public', 'customer_names'), 'DDL: customer_names', { type: 'ddl', table: 'customer_names', objectType: 'VIEW' }),
    ]);
    const view = await expectDdlTab(page, { connection_id: 'pg', database, schema: 'public', object_name: 'customer_names', object_type: 'VIEW' });
    expect(view).toContain(psql(database, "SELECT pg_get_viewdef('public.customer_names'::regclass, true)").replace(/;$/, ''));

    await treeRow(page, 'Functions').click();
    await menuChoice(page, 'add_one() → int4', 'View DDL');
    expect((await tabBar(page)).active).toBe('DDL: add_one()');
    const fn = await expectDdlTab(page, { connection_id: 'pg', database, schema: 'public', object_name: 'add_one', object_type: 'FUNCTION' });
    // The server's definition, closed with the statement's semicolon.
    expect(fn.trim()).toBe(`${psql(database, "SELECT pg_get_functiondef('public.add_one(integer)'::regprocedure)").trim()};`);
  });

  it('shows a table’s statistics after ANALYZE, matching the server’s own sizes', async () => {
    const { page } = world;
    await connectPage(page);
    await openTabs(page, [tab(tableStructureTabId('pg', database, 'public', 'readings'), 'readings', { table: 'readings', subTab: 'schema:stats' })]);
    await shownPane(page).locator('.ts-card').first().waitFor();
    const [reltuples, total, data, indexes] = psql(
      database,
      "SELECT reltuples::bigint, pg_size_pretty(pg_total_relation_size('readings')), pg_relation_size('readings'), pg_indexes_size('readings') FROM pg_class WHERE oid = 'readings'::regclass",
    ).split('|');
    expect(psql(database, 'SELECT count(*) FROM readings')).toBe('4500');
    expect(reltuples).toBe('4500');
    const cards = await statCards(page);
    expect(cards.slice(0, 2)).toEqual([
      ['Row Count', (4500).toLocaleString('en-US')],
      ['Total Size', total],
    ]);
    // Shown to the tenth of a unit, from the server's rounded size texts.
    const bars = Object.fromEntries(await storageBars(page));
    expect(parseSizeText(bars.Data.replace('KB', 'kB'))).toBeCloseTo(Number(data), -3);
    expect(parseSizeText(bars.Indexes.replace('KB', 'kB'))).toBeCloseTo(Number(indexes), -3);
    console.log(`statistics of readings: ${JSON.stringify({ cards, bars, legend: await shownPane(page).locator('.ts-legend').textContent() })}`);
  });

  it('lists the partitions with their shares, warns about the default partition and opens a partition on a double click', async () => {
    const { page } = world;
    await connectPage(page);
    for (const name of ['Objects', database, 'public', 'Tables']) await treeRow(page, name).click();
    // The strategy chip is the explorer's way into the Partitions section.
    await treeRow(page, 'events range').getByRole('button', { name: 'range' }).click();
    const panel = shownPane(page).getByRole('tabpanel', { name: 'Partitions', exact: true });
    await panel.locator('.pp-row').first().waitFor();
    expect(await tabBar(page)).toEqual({ titles: ['events'], active: 'events' });

    const oracle = psql(
      database,
      `SELECT c.relname, pg_total_relation_size(c.oid), c.reltuples::bigint, COALESCE(pg_get_expr(c.relpartbound, c.oid), '')
         FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid WHERE i.inhparent = 'events'::regclass
         ORDER BY pg_total_relation_size(c.oid) DESC, c.relname`,
    )
      .split('\n')
      .map((line) => line.split('|'));
    const totalBytes = oracle.reduce((sum, [, bytes]) => sum + Number(bytes), 0);
    // The bound is the backend's own wording of the server's bound expression.
    const listed = (await world.suite.invoke('list_tables', { connectionId: 'pg', database, schema: 'public' })) as TableInfo[];
    const boundOf = (name: string) => listed.find((entry) => entry.name === name)?.partition_bound ?? '—';
    const shown = await panel.evaluate((element) =>
      Array.from(element.querySelectorAll('.pp-row'), (row) => Array.from((row as HTMLTableRowElement).cells, (cell) => cell.textContent ?? '')),
    );
    // Sorted by size, largest first; ties keep the listing's order (by name).
    expect([...shown].sort((a, b) => a[0].localeCompare(b[0]))).toEqual(
      oracle
        .map(([name, bytes, rows, bound]) => [
          name,
          bound === 'DEFAULT' ? 'DEFAULT' : boundOf(name),
          Number(rows).toLocaleString('en-US'),
          formatPartitionBytes(Number(bytes)),
          formatShare((Number(bytes) / totalBytes) * 100),
        ])
        .sort((a, b) => a[0].localeCompare(b[0])),
    );
    const defaultRows = oracle.find(([name]) => name === 'events_rest')![2];
    expect(Number(defaultRows)).toBeGreaterThan(0);
    expect(await panel.locator('.pp-warning').first().textContent()).toBe(
      `Default partition events_rest holds ${Number(defaultRows).toLocaleString('en-US')} rows. Likely a missing explicit bound.`,
    );
    expect(await panel.locator('.pp-row-warning td').first().textContent()).toBe('events_rest');
    // The partition named like markup is a text cell, and nothing of it ran.
    expect(await panel.getByText(markup, { exact: true }).count()).toBe(1);
    expect(await panel.locator('img').count()).toBe(0);
    expect(await page.evaluate(() => (window as { __xss?: unknown }).__xss)).toBeUndefined();

    await panel.getByRole('textbox', { name: 'Filter partitions' }).fill('_2025');
    expect(await panel.locator('.pp-row td:first-child').allTextContents()).toEqual(['events_2025']);
    expect(await panel.locator('.pp-count').textContent()).toBe(`1 of ${oracle.length}`);

    await panel.locator('.pp-row').first().dblclick();
    expect(await tabBar(page)).toEqual({ titles: ['events', 'events_2025'], active: 'events_2025' });
    expect(await page.evaluate(() => window.__morvexStores!.tabStore.getState().tabs[1])).toMatchObject({
      id: tableStructureTabId('pg', database, 'public', 'events_2025'),
      type: 'table',
      table: 'events_2025',
      subTab: 'data',
    });
  });

  /**
   * The transform, opacity and names (whole: a cut name's tooltip) of every table of the shown
   * diagram, and the lines' paths.
   */
  function diagram(page: Page) {
    return shownPane(page).evaluate((pane) => {
      const whole = (text: Element | null) =>
        (text?.parentElement?.classList.contains('erd-cut') ? text.parentElement.querySelector('title') : text)?.textContent;
      return {
        tables: Array.from(pane.querySelectorAll('.erd-table'), (table) => ({
          name: whole(table.querySelector('.erd-table-name')),
          at: table.getAttribute('transform'),
          opacity: table.getAttribute('opacity'),
          columns: Array.from(table.querySelectorAll('.erd-column-name'), whole),
        })),
        lines: Array.from(pane.querySelectorAll('.erd-line'), (line) => line.getAttribute('d')),
        zoom: pane.querySelector('.erd-zoom-value')?.textContent,
        images: pane.querySelectorAll('img, foreignObject').length,
      };
    });
  }

  it('draws a schema’s tables with a line per foreign key, filters, fits and keeps zoom within its bounds', async () => {
    const { page } = world;
    await connectPage(page);
    for (const name of ['Objects', database]) await treeRow(page, name).click();
    await menuChoice(page, 'erd', 'View ERD');
    expect(await tabBar(page)).toEqual({ titles: ['ERD: erd'], active: 'ERD: erd' });
    await shownPane(page).locator('.erd-table').first().waitFor();
    const drawn = await diagram(page);
    // The listing's order (by name, "<" first) on a grid of two columns; rows 100 below the tallest.
    expect(drawn.tables.map(({ name, at, columns }) => [name, at, columns])).toEqual([
      [markup, 'translate(24, 24)', ['id', columnMarkup]],
      ['customers', 'translate(364, 24)', ['id', 'name']],
      ['employees', 'translate(24, 194)', ['id', 'manager_id']],
      ['orders', 'translate(364, 194)', ['id', 'customer_id', 'sold_by']],
    ]);
    expect(drawn.images).toBe(0);
    expect(await page.evaluate(() => (window as { __xss?: unknown }).__xss)).toBeUndefined();
    const keys = psql(
      database,
      "SELECT count(*) FROM pg_constraint c JOIN pg_namespace n ON n.oid = c.connamespace WHERE n.nspname = 'erd' AND c.contype = 'f'",
    );
    expect(String(drawn.lines.length)).toBe(keys);
    // employees.manager_id → employees.id: from the right edge back to its own left edge.
    expect(drawn.lines).toContain('M 264 254 C 144 254, 144 234, 24 234');
    // orders.customer_id (row 1) → customers.id, from orders' right edge to customers' left edge.
    expect(drawn.lines).toContain('M 604 254 C 484 254, 484 64, 364 64');

    await shownPane(page).getByRole('searchbox', { name: 'Filter tables' }).fill('EMP');
    const filtered = await diagram(page);
    expect(filtered.tables.map(({ name, opacity }) => [name, opacity])).toEqual([
      [markup, '0.35'],
      ['customers', '0.35'],
      ['employees', '1'],
      ['orders', '0.35'],
    ]);
    expect(filtered.lines).toEqual(['M 264 254 C 144 254, 144 234, 24 234']);
    await shownPane(page).getByRole('searchbox', { name: 'Filter tables' }).fill('');

    const zoomIn = shownPane(page).getByRole('button', { name: 'Zoom in' });
    for (let step = 0; step < 36; step += 1) await zoomIn.click();
    expect((await diagram(page)).zoom).toBe('800%');
    const zoomOut = shownPane(page).getByRole('button', { name: 'Zoom out' });
    for (let step = 0; step < 40; step += 1) await zoomOut.click();
    expect((await diagram(page)).zoom).toBe('30%');

    // Fit: the tables span 24..604 by 24..284 (orders is 90 high), padded by 48, in an 800 by 600
    // canvas; on screen, that canvas as a view box shown whole and centred in the element.
    await shownPane(page).getByRole('button', { name: 'Fit diagram to view' }).click();
    const zoom = Math.min((800 * 0.8) / (580 + 48), (600 * 0.8) / (260 + 48), 8);
    const element = await shownPane(page)
      .locator('.erd-svg')
      .evaluate((svg) => ({ width: svg.clientWidth, height: svg.clientHeight }));
    const whole = Math.min(element.width / 800, element.height / 600);
    expect((await diagram(page)).zoom).toBe(`${Math.round(whole * zoom * 100)}%`);
    const fitted = (await shownPane(page).locator('.erd-viewport').getAttribute('transform'))!
      .match(/^translate\((.+), (.+)\) scale\((.+)\)$/)!
      .slice(1)
      .map(Number);
    const expected = [
      (element.width - whole * 800) / 2 + whole * (400 - zoom * 314),
      (element.height - whole * 600) / 2 + whole * (300 - zoom * 154),
      whole * zoom,
    ];
    fitted.forEach((value, at) => expect(value).toBeCloseTo(expected[at], 6));
    await shownPane(page).getByRole('button', { name: 'Hide relationship lines' }).click();
    expect((await diagram(page)).lines).toEqual([]);
    expect(await page.evaluate(() => window.__morvexStores!.tabStore.getState().tabs[0].id)).toBe(erdTabId('pg', database, 'erd'));
  });

  /** The on-screen rectangle of a table's box. */
  const boxOf = (page: Page, name: string) =>
    shownPane(page)
      .locator(`.erd-table[data-table="${name}"] .erd-table-box`)
      .boundingBox()
      .then((box) => box!);

  /** Presses at `from`, moves by `by` in six steps and releases. */
  async function dragBy(page: Page, from: { x: number; y: number }, by: { x: number; y: number }) {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let step = 1; step <= 6; step += 1) await page.mouse.move(from.x + (by.x * step) / 6, from.y + (by.y * step) / 6);
    await page.mouse.up();
  }

  it('moves a dragged table and a panned view exactly with the pointer, pressed in the middle or in the margin', async () => {
    const { page } = world;
    // At the interface's 110 % the page's pixels are not the pointer's: the movement must still
    // match on screen.
    await connectPage(page, { 'morvex-zoom': '110' });
    for (const name of ['Objects', database]) await treeRow(page, name).click();
    await menuChoice(page, 'erd', 'View ERD');
    await shownPane(page).locator('.erd-table').first().waitFor();
    const canvas = (await shownPane(page).locator('.erd-canvas').boundingBox())!;
    const moved = async (press: { x: number; y: number }, by: { x: number; y: number }) => {
      const before = await boxOf(page, 'customers');
      await dragBy(page, press, by);
      const after = await boxOf(page, 'customers');
      return { x: after.x - before.x, y: after.y - before.y };
    };
    const expectMoved = (movement: { x: number; y: number }, by: { x: number; y: number }) => {
      expect(movement.x).toBeCloseTo(by.x, 0);
      expect(movement.y).toBeCloseTo(by.y, 0);
    };

    const customers = await boxOf(page, 'customers');
    expectMoved(await moved({ x: customers.x + 60, y: customers.y + 10 }, { x: 150, y: 90 }), { x: 150, y: 90 });

    // At 60 % the grid's 800 by 600 units end inside the canvas: beyond them lies the margin.
    const zoomOut = shownPane(page).getByRole('button', { name: 'Zoom out' });
    for (let step = 0; step < 2; step += 1) await zoomOut.click();
    expect((await diagram(page)).zoom).toBe('60%');
    const after = await boxOf(page, 'customers');
    expectMoved(await moved({ x: after.x + 30, y: after.y + 5 }, { x: -80, y: 40 }), { x: -80, y: 40 });

    const under = (point: { x: number; y: number }) => page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.getAttribute('class'), point);
    const grid = (await shownPane(page).locator('.erd-background').boundingBox())!;
    const middle = { x: grid.x + grid.width / 2, y: grid.y + grid.height - 10 };
    const margin = { x: canvas.x + canvas.width - 15, y: canvas.y + canvas.height - 15 };
    expect([await under(middle), await under(margin)]).toEqual(['erd-background', 'erd-svg']);
    expectMoved(await moved(middle, { x: -120, y: 70 }), { x: -120, y: 70 });
    expectMoved(await moved(margin, { x: -200, y: -40 }), { x: -200, y: -40 });
  });

  it('draws 301 tables at their own size at 100 %, and a long name cut with the whole name as its tooltip', async () => {
    const { page } = world;
    const longTable = 'customer_account_reference_numbers_by_region';
    const longColumn = 'customer_billing_reference_code';
    psql(
      database,
      `CREATE SCHEMA many;
       DO $$ BEGIN FOR i IN 1..300 LOOP
         EXECUTE format('CREATE TABLE many.t%s (id integer PRIMARY KEY, prev integer %s, label text)',
           lpad(i::text, 3, '0'), CASE WHEN i % 2 = 0 THEN format('REFERENCES many.t%s (id)', lpad((i - 1)::text, 3, '0')) ELSE '' END);
       END LOOP; END $$;
       CREATE TABLE many.${longTable} (id integer PRIMARY KEY, ${longColumn} character varying(255));`,
    );
    await connectPage(page);
    await page.waitForFunction(() => window.__morvexStores!.connectionStore.getState().activeConnections.has('pg'));
    await openTabs(page, [tab(erdTabId('pg', database, 'many'), 'ERD: many', { type: 'erd', schema: 'many' })]);
    await page.waitForFunction(() => document.querySelectorAll('.erd-table').length === 301, undefined, { timeout: 30_000 });
    expect((await diagram(page)).zoom).toBe('100%');
    // One unit of the diagram is one pixel of the page, as the toolbar's 30-pixel buttons measure it.
    const pagePixel = (await shownPane(page).locator('.erd-button').first().boundingBox())!.height / 30;
    // Left edges, so the outline's width does not count: 340 units from one grid column to the next.
    expect(((await boxOf(page, 't002')).x - (await boxOf(page, 't001')).x) / pagePixel).toBeCloseTo(340, 1);
    const firstName = (await shownPane(page).locator('.erd-table[data-table="t001"] .erd-column-name').first().boundingBox())!;
    expect(firstName.height / pagePixel).toBeGreaterThan(9);
    expect(firstName.width / pagePixel).toBeGreaterThan(10);
    // The gap under the first row of tables is grid background: a pan from it moves them as far.
    const first = await boxOf(page, 't001');
    await dragBy(page, { x: first.x + first.width / 2, y: first.y + first.height + 40 }, { x: 100, y: 50 });
    const panned = await boxOf(page, 't001');
    expect([panned.x - first.x, panned.y - first.y].map(Math.round)).toEqual([100, 50]);

    // The long table comes first by name, its column of a long type second: each text on screen
    // inside its room, the whole names in the tooltips.
    const long = shownPane(page).locator(`.erd-table[data-table="${longTable}"]`);
    const texts = await long.locator('.erd-table-name').evaluate((name) => ({
      name: name.textContent,
      nameTitle: name.parentElement!.querySelector(':scope > title')?.textContent,
      nameRight: name.getBoundingClientRect().right,
    }));
    const columnRow = await long
      .locator('.erd-column')
      .nth(1)
      .evaluate((row) => {
        const name = row.querySelector('.erd-column-name')!;
        const type = row.querySelector('.erd-column-type')!;
        const title = (text: Element) => (text.parentElement!.classList.contains('erd-cut') ? text.parentElement!.querySelector('title')!.textContent : null);
        return {
          name: name.textContent,
          nameTitle: title(name),
          type: type.textContent,
          typeTitle: title(type),
          nameRight: name.getBoundingClientRect().right,
          typeLeft: type.getBoundingClientRect().left,
          typeRight: type.getBoundingClientRect().right,
        };
      });
    const box = await boxOf(page, longTable);
    expect(texts.name).toMatch(/^customer_account_.*…$/);
    expect(texts.nameTitle).toBe(longTable);
    expect(texts.nameRight).toBeLessThanOrEqual(box.x + box.width - 8 * pagePixel);
    expect(columnRow.nameTitle ?? columnRow.name).toBe(longColumn);
    expect(columnRow.typeTitle ?? columnRow.type).toBe(
      psql(database, `SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = 'many.${longTable}'::regclass AND attname = '${longColumn}'`),
    );
    expect(`${columnRow.name}${columnRow.type}`).toContain('…');
    expect(columnRow.typeLeft - columnRow.nameRight).toBeGreaterThanOrEqual(4 * pagePixel);
    expect(columnRow.typeRight).toBeLessThanOrEqual(box.x + box.width - 8 * pagePixel);
  });

  it('draws 1,000 tables of 10 columns and pans them (draw and frame times printed)', async () => {
    const { page } = world;
    const tables = 1000;
    // Each table refers to the one before it, so the diagram also draws 999 lines.
    psql(
      database,
      `CREATE SCHEMA wide;
       DO $$ BEGIN FOR i IN 1..${tables} LOOP
         EXECUTE format('CREATE TABLE wide.t%s (id integer PRIMARY KEY, prev integer %s, c3 text, c4 text, c5 text, c6 integer, c7 integer, c8 date, c9 numeric, c10 boolean)',
           lpad(i::text, 4, '0'), CASE WHEN i > 1 THEN format('REFERENCES wide.t%s (id)', lpad((i - 1)::text, 4, '0')) ELSE '' END);
       END LOOP; END $$;`,
    );
    await connectPage(page);
    await page.waitForFunction(() => window.__morvexStores!.connectionStore.getState().activeConnections.has('pg'));
    await openTabs(page, [tab(erdTabId('pg', database, 'wide'), 'ERD: wide', { type: 'erd', schema: 'wide' })]);
    await page.waitForFunction((count) => document.querySelectorAll('.erd-table').length === count, tables, { timeout: 60_000 });
    const drawnAt = await page.evaluate(
      () => new Promise<number>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())))),
    );
    const answer = await page.evaluate(() => {
      const entry = performance
        .getEntriesByType('resource')
        .filter((item) => item.name.includes('get_schema_graph'))
        .pop() as PerformanceResourceTiming;
      return { requestStart: entry.requestStart, responseEnd: entry.responseEnd, bytes: entry.encodedBodySize };
    });
    expect(await shownPane(page).locator('.erd-line').count()).toBe(tables - 1);

    // Panning: the background pressed and the mouse moved 60 times while every frame is timed.
    const canvas = (await shownPane(page).locator('.erd-canvas').boundingBox())!;
    await page.evaluate(() => {
      const times: number[] = [];
      const state = window as unknown as { __frames: number[]; __framing: boolean };
      state.__frames = times;
      state.__framing = true;
      const tick = (now: number) => {
        times.push(now);
        if (state.__framing) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    // A point of the canvas where the grid background, not a table, lies under the pointer.
    const start = await page.evaluate((box) => {
      for (let y = box.y + 20; y < box.y + box.height; y += 10) {
        for (let x = box.x + 20; x < box.x + box.width / 2; x += 10) {
          if (document.elementFromPoint(x, y)?.classList.contains('erd-background')) return { x, y };
        }
      }
      return null;
    }, canvas);
    expect(start).not.toBeNull();
    await page.mouse.move(start!.x, start!.y);
    await page.mouse.down();
    for (let step = 1; step <= 60; step += 1) await page.mouse.move(start!.x + step * 6, start!.y + step * 4);
    await page.mouse.up();
    const frames = await page.evaluate(() => {
      const state = window as unknown as { __frames: number[]; __framing: boolean };
      state.__framing = false;
      return state.__frames;
    });
    const intervals = frames
      .slice(1)
      .map((time, at) => time - frames[at])
      .sort((a, b) => a - b);
    expect(await shownPane(page).locator('.erd-viewport').getAttribute('transform')).toMatch(/^translate\(360, 240\) scale\(1\)$/);
    writeMeasurement('schema-diagram-1000-tables.json', {
      tables,
      columnsEach: 10,
      answerMs: Math.round(answer.responseEnd - answer.requestStart),
      answerBytes: answer.bytes,
      drawnAfterAnswerMs: Math.round(drawnAt - answer.responseEnd),
      panFrames: intervals.length,
      panFrameMedianMs: Math.round(intervals[Math.floor(intervals.length / 2)] * 10) / 10,
      panFrameP95Ms: Math.round(intervals[Math.floor(intervals.length * 0.95)] * 10) / 10,
      panFrameMaxMs: Math.round(intervals[intervals.length - 1] * 10) / 10,
    });
  });
});
