// The grid tools in the built page against the real backend: the column organizer on a SQLite table
// (kept over a reload, keys first, the viewer and copying still whole), exports checked on disk with
// Python's readers (a filtered table as CSV and Excel, a 60,000-row console result), the chart of a
// small and of a 50,000-row result, and on PostgreSQL the plan of a two-table join against psql.
// Names and values holding markup are shown as text throughout.
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ConnectionConfig } from '../../src/lib/records';
import { tableTabId } from '../../src/lib/tabIds';
import { connectionRecord, sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { readCsv, readXlsx } from './fileReaders';
import { applyCondition } from './filterSteps';
import { useBrowserSuite } from './harness';
import { collectToasts, toasts } from './pageToasts';
import { recordCommands } from './pageCommands';
import { openTabs, startPage, tabRecord } from './pageStores';
import { pgRequired, pgServer as pg, psql } from './pgServer';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1400, height: 1000 });
const scratch = useScratchDirectory();

const markup = '<img src=x onerror=window.__xss=1>';
const sqlText = (text: string) => `'${text.replaceAll("'", "''")}'`;
const peopleScript = [
  `CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, "${markup}" TEXT, age INTEGER, city TEXT);`,
  `INSERT INTO people VALUES (1, 'Ann', ${sqlText(markup)}, 31, 'Oslo'), (2, 'Bob', 'b', 45, 'Rome'),`,
  `(3, 'Cid', 'c', 28, 'Oslo'), (4, 'Dee', 'd', 52, 'Lima'), (5, 'Eve', 'e', 39, 'Oslo');`,
].join(' ');

declare global {
  interface Window {
    __xss?: number;
    __longTasks?: number[];
  }
}

const xssRan = (page: Page) => page.evaluate(() => window.__xss !== undefined);

async function connectSqlite(page: Page, id: string, file: string): Promise<ConnectionConfig> {
  page.setDefaultTimeout(15_000);
  const config = sqliteConnectionRecord(id, 'Lite', { database: file });
  await world.suite.invoke('save_connection', { config });
  await startPage(page);
  await page.evaluate((saved) => window.__morvexStores!.connectionStore.getState().connectTo(saved), config);
  await collectToasts(page);
  return config;
}

const grid = (page: Page) => page.locator('.tab-pane:visible .data-grid-container');
const toolButton = (page: Page, name: string) => grid(page).getByRole('button', { name, exact: true });

async function openPeople(page: Page, connectionId: string) {
  const id = tableTabId(connectionId, 'main', 'main', 'people');
  await openTabs(page, [tabRecord(id, 'main.people', { connectionId, table: 'people' })]);
  await grid(page).locator('.ag-row[row-index="0"] [col-id="c0"]').waitFor();
}

/** The grid's header names, left to right (without the row-number column). */
function headerNames(page: Page): Promise<string[]> {
  return grid(page).evaluate((root) => {
    const cells = Array.from(root.querySelectorAll<HTMLElement>('.ag-header-cell[aria-colindex]'));
    cells.sort((a, b) => Number(a.getAttribute('aria-colindex')) - Number(b.getAttribute('aria-colindex')));
    return cells.flatMap((cell) => {
      const name = cell.querySelector('.grid-column-header-name');
      return name ? [name.textContent ?? ''] : [];
    });
  });
}

const organizer = (page: Page) => page.getByRole('dialog', { name: 'Organize columns' });
const organizerItem = (page: Page, name: string) => organizer(page).locator(`.column-organizer-item[data-column="${name.replaceAll('"', '\\"')}"]`);

describe('the column organizer', () => {
  it('hides and moves columns, keeps the choice over a reload, and leaves keys, the viewer and copying whole', async () => {
    const { page } = world;
    const file = scratch.sqliteFile('people.db', peopleScript);
    await connectSqlite(page, 'lite', file);
    await openPeople(page, 'lite');
    expect(await headerNames(page)).toEqual(['id', 'name', markup, 'age', 'city']);

    await toolButton(page, 'Columns').click();
    await organizerItem(page, 'city').getByRole('button', { name: 'Hide column city' }).click();
    await organizerItem(page, 'age').dragTo(organizerItem(page, 'name'));
    await expect.poll(() => headerNames(page)).toEqual(['id', 'age', 'name', markup]);
    expect(await organizerItem(page, 'id').locator('.column-organizer-badge').textContent()).toBe('PK');
    expect(await organizerItem(page, 'id').getAttribute('draggable')).toBeNull();
    expect(await organizerItem(page, markup).locator('.column-organizer-name').textContent()).toBe(markup);
    expect(await toolButton(page, 'Columns').textContent()).toBe('Columns (3/4)');

    // Searching lists matching names only, keys included, and offers no dragging.
    await organizer(page).getByRole('textbox', { name: 'Search columns' }).fill('I');
    expect(await organizer(page).locator('.column-organizer-count').textContent()).toBe('3 matches');
    expect(
      await organizer(page)
        .locator('.column-organizer-item')
        .evaluateAll((items) => items.map((item) => item.getAttribute('data-column'))),
    ).toEqual(['id', markup, 'city']);
    await page.mouse.click(5, 990);
    await organizer(page).waitFor({ state: 'detached' });

    const key = `morvex-cols:lite:main:main:people`;
    expect(JSON.parse((await page.evaluate((name) => localStorage.getItem(name), key))!)).toEqual({
      order: ['id', 'age', 'name', markup, 'city'],
      hidden: ['city'],
    });

    await page.reload();
    await grid(page).locator('.ag-row[row-index="0"] [col-id="c0"]').waitFor();
    await expect.poll(() => headerNames(page)).toEqual(['id', 'age', 'name', markup]);

    // The viewer and Copy as SQL still carry every column, the hidden one included.
    await grid(page).locator('.ag-row[row-index="0"] [col-id="__rowNumber"]').click();
    const viewer = page.getByRole('complementary', { name: 'JSON viewer' });
    expect(await viewer.locator('.json-field[data-column="city"] .json-value').textContent()).toBe('"Oslo"');
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: world.suite.origin });
    await toolButton(page, 'Copy as SQL').click();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(copied.split('\n')[0]).toBe(`INSERT INTO "people" ("id", "name", "${markup}", "age", "city") VALUES (1, 'Ann', '${markup}', 31, 'Oslo');`);
    expect(await grid(page).locator('.ag-row[row-index="0"] .ag-cell[col-id="c2"]').textContent()).toBe(markup);
    expect(await xssRan(page)).toBe(false);
  });
});

async function chooseExport(page: Page, scope: Locator, label: string) {
  await scope.getByRole('button', { name: 'Export', exact: true }).click();
  await page.getByRole('menuitem', { name: label }).click();
}

describe('exporting a filtered table', () => {
  it('writes only the filtered rows from the database, never a pending edit, as CSV and as Excel', async () => {
    const { page } = world;
    const file = scratch.sqliteFile('people.db', peopleScript);
    await connectSqlite(page, 'lite', file);
    const sent = recordCommands(page);
    await openPeople(page, 'lite');
    await applyCondition(page, grid(page), 'city', '=', 'Oslo');
    await expect.poll(() => grid(page).locator('.grid-pagination-summary').textContent()).toBe('3 rows');
    await grid(page).locator('.grid-body-loading').waitFor({ state: 'detached' });
    await expect.poll(() => grid(page).locator('.ag-row[row-index="2"] [col-id="c1"]').textContent()).toBe('Eve');

    // A pending edit on Ann's row stays out of the files.
    const nameCell = grid(page).locator('.ag-row[row-index="0"] [col-id="c1"]');
    await nameCell.dblclick();
    const editor = page.locator('.ag-popup-editor textarea');
    await editor.fill('Pending');
    await editor.press('Enter');
    await editor.waitFor({ state: 'detached' });
    await expect.poll(() => nameCell.textContent()).toBe('Pending');

    const csvPath = join(scratch.path, 'oslo.csv');
    const xlsxPath = join(scratch.path, 'oslo.xlsx');
    await world.suite.control('/test/dialog-answers', [csvPath, null, xlsxPath]);
    await chooseExport(page, grid(page), 'Export as CSV');
    await expect.poll(() => toasts(page)).toContainEqual({ type: 'success', message: 'Exported people as CSV' });
    // A cancelled dialog exports nothing and says nothing.
    await chooseExport(page, grid(page), 'Export as JSON');
    await chooseExport(page, grid(page), 'Export as Excel');
    await expect.poll(() => toasts(page)).toContainEqual({ type: 'success', message: 'Exported people as Excel' });
    expect((await toasts(page)).length).toBe(2);

    const expected = [
      ['id', 'name', markup, 'age', 'city'],
      ['1', 'Ann', markup, '31', 'Oslo'],
      ['3', 'Cid', 'c', '28', 'Oslo'],
      ['5', 'Eve', 'e', '39', 'Oslo'],
    ];
    expect(readCsv(csvPath)).toEqual(expected);
    expect(readXlsx(xlsxPath)).toEqual(expected);
    expect(existsSync(join(scratch.path, 'people.json'))).toBe(false);

    const exports = sent.filter((call) => call.command === 'export_table_to_file').map((call) => call.args);
    expect(exports).toEqual(
      ['csv', 'xlsx'].map((format) => ({
        request: { connection_id: 'lite', database: 'main', schema: 'main', table: 'people', format, filter: `"city" = 'Oslo'` },
        filePath: format === 'csv' ? csvPath : xlsxPath,
      })),
    );
    const dialogs = (await world.suite.shellCalls()).filter((call) => call.operation === 'dialog.save').map((call) => call.args);
    expect(dialogs).toEqual([
      { defaultPath: 'people.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] },
      { defaultPath: 'people.json', filters: [{ name: 'JSON', extensions: ['json'] }] },
      { defaultPath: 'people.xlsx', filters: [{ name: 'Excel', extensions: ['xlsx'] }] },
    ]);
    expect(execFileSync('sqlite3', [file, 'SELECT name FROM people WHERE id = 1'], { encoding: 'utf8' }).trim()).toBe('Ann');
  });
});

const editor = (page: Page) => page.locator('.query-editor-zoom textarea');
async function runInConsole(page: Page, sql: string) {
  await editor(page).focus();
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(sql);
  await page.getByRole('button', { name: 'Execute', exact: true }).click();
  await page.locator('.query-loading-bar').waitFor({ state: 'detached' });
}

async function openConsole(page: Page, connectionId: string, database = 'main') {
  await openTabs(page, [tabRecord('q1', 'Query', { type: 'query', connectionId, database, schema: '' })]);
  await page.locator('.query-editor-zoom .view-lines').waitFor();
}

const resultsArea = (page: Page) => page.locator('.query-results-section');
const counting = (rows: number) => `WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ${rows}) SELECT x, 'row ' || x AS label FROM c`;

describe('exporting a console result', () => {
  it('exports all 60,000 rows of a capped result by running the statement again on the backend', async () => {
    const { page } = world;
    await connectSqlite(page, 'lite', scratch.sqliteFile('empty.db', 'CREATE TABLE t (x INTEGER);'));
    const sent = recordCommands(page);
    await openConsole(page, 'lite');
    const sql = counting(60_000);
    await runInConsole(page, sql);
    await expect.poll(() => page.getByTestId('query-result-info').textContent()).toMatch(/50000 rows returned$/);

    const path = join(scratch.path, 'all.csv');
    await world.suite.control('/test/dialog-answers', [path]);
    await resultsArea(page).getByRole('button', { name: 'Export', exact: true }).click();
    expect(await page.locator('.export-menu-note').textContent()).toBe('Export all 60,000 rows');
    await page.getByRole('menuitem', { name: 'Export as CSV' }).click();
    await expect.poll(() => toasts(page)).toContainEqual({ type: 'success', message: 'Exported all 60,000 rows as CSV' });
    expect(await toasts(page)).toContainEqual({ type: 'info', message: 'Exporting all 60,000 rows…' });

    const rows = readCsv(path);
    expect(rows.length).toBe(60_001);
    expect([rows[0], rows[1], rows[60_000]]).toEqual([
      ['x', 'label'],
      ['1', 'row 1'],
      ['60000', 'row 60000'],
    ]);
    expect(sent.find((call) => call.command === 'export_query_to_file')?.args).toEqual({
      request: { connection_id: 'lite', database: 'main', sql, format: 'csv', table_name: null },
      filePath: path,
    });
  });

  it('writes a complete result as shown, and never runs a capped writing statement a second time', async () => {
    const { page } = world;
    const file = scratch.sqliteFile('t.db', 'CREATE TABLE t (x INTEGER);');
    await connectSqlite(page, 'lite', file);
    await openConsole(page, 'lite');
    await runInConsole(page, `SELECT 1 AS n, ${sqlText(markup)} AS "${markup}"`);
    const small = join(scratch.path, 'small.json');
    await world.suite.control('/test/dialog-answers', [small]);
    await resultsArea(page).getByRole('button', { name: 'Export', exact: true }).click();
    expect(await page.locator('.export-menu-note').count()).toBe(0);
    await page.getByRole('menuitem', { name: 'Export as JSON' }).click();
    await expect.poll(() => toasts(page)).toContainEqual({ type: 'success', message: 'Exported query result as JSON' });
    expect(JSON.parse(readFileSync(small, 'utf8'))).toEqual([{ n: 1, [markup]: markup }]);

    // The insert's RETURNING rows are capped; exporting them must not insert the rows again.
    await runInConsole(page, 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 60000) INSERT INTO t SELECT x FROM c RETURNING x');
    await expect.poll(() => page.getByTestId('query-result-info').textContent()).toMatch(/50000 rows returned$/);
    await world.suite.control('/test/dialog-answers', [join(scratch.path, 'again.csv')]);
    await chooseExport(page, resultsArea(page), 'Export as CSV');
    await expect.poll(async () => (await toasts(page)).filter((toast) => toast.type === 'error').length).toBe(1);
    expect(execFileSync('sqlite3', [file, 'SELECT count(*) FROM t'], { encoding: 'utf8' }).trim()).toBe('60000');
    expect(await xssRan(page)).toBe(false);
  });
});

/**
 * Pixels of the chart's canvas drawn in `rgb` (the palette colour, fully or half opaque); in its lower
 * half only when asked, away from the legend's colour boxes at the top.
 */
function pixelsOf(page: Page, rgb: [number, number, number], lowerHalf = false): Promise<number> {
  return page.locator('.chart-canvas canvas').evaluate(
    (canvas: HTMLCanvasElement, [r, g, b, lower]) => {
      const top = lower ? Math.floor(canvas.height / 2) : 0;
      const data = canvas.getContext('2d')!.getImageData(0, top, canvas.width, canvas.height - top).data;
      let count = 0;
      for (let at = 0; at < data.length; at += 4) {
        if (Math.abs(data[at] - r) < 6 && Math.abs(data[at + 1] - g) < 6 && Math.abs(data[at + 2] - b) < 6 && data[at + 3] > 100) count += 1;
      }
      return count;
    },
    [...rgb, lowerHalf ? 1 : 0],
  );
}

describe('the result chart', () => {
  it('draws a bar and a line chart of a small result, its names as text', async () => {
    const { page } = world;
    await connectSqlite(page, 'lite', scratch.sqliteFile('people.db', peopleScript));
    await openConsole(page, 'lite');
    await runInConsole(page, `SELECT name, age, id AS "${markup}" FROM people ORDER BY id`);
    await resultsArea(page).getByRole('button', { name: 'Chart' }).click();
    await page.locator('.chart-view').waitFor();
    expect(await page.locator('.chart-type-btn').allTextContents()).toEqual(['Bar', 'Line', 'Pie', 'Scatter']);
    expect(await page.locator('.chart-type-btn.active').textContent()).toBe('Bar');
    // Bars are the first palette colour, #6d9eff, half transparent over the background.
    await expect.poll(() => pixelsOf(page, [0x6d, 0x9e, 0xff])).toBeGreaterThan(50);

    await page.getByRole('button', { name: 'Y / Values' }).click();
    expect(await page.locator('.cs-dropdown .cs-option').allTextContents()).toEqual(['age', markup]);
    await page.locator('.cs-dropdown .cs-option', { hasText: markup }).click();
    await page.locator('.cs-dropdown .cs-option', { hasText: 'age' }).click();
    expect(await page.getByRole('button', { name: 'Y / Values' }).textContent()).toBe(`${markup}, age`);
    await page.locator('.chart-type-btn', { hasText: 'Line' }).click();
    expect(await page.locator('.chart-type-btn.active').textContent()).toBe('Line');
    // The second series' line is the second palette colour, #34d399.
    await expect.poll(() => pixelsOf(page, [0x34, 0xd3, 0x99])).toBeGreaterThan(20);
    expect(await page.locator('.chart-note').count()).toBe(0);
    expect(await xssRan(page)).toBe(false);
  });

  it('charts a 50,000-row result as a sample in each type, and records the longest task of each', async () => {
    const { page } = world;
    await connectSqlite(page, 'lite', scratch.sqliteFile('empty.db', 'CREATE TABLE t (x INTEGER);'));
    await openConsole(page, 'lite');
    await runInConsole(page, counting(50_000).replace("'row ' || x AS label", 'x * 2 AS doubled'));
    await expect.poll(() => page.getByTestId('query-result-info').textContent()).toMatch(/50000 rows returned$/);
    await page.evaluate(() => {
      window.__longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__longTasks!.push(entry.duration);
      }).observe({ type: 'longtask' });
    });
    const longestTask = async () => {
      // Frames and hover effects that follow the first drawing count as well.
      await page.waitForTimeout(1500);
      await page.locator('.chart-canvas').hover({ position: { x: 400, y: 150 } });
      await page.waitForTimeout(300);
      const longest = Math.max(0, ...(await page.evaluate(() => window.__longTasks ?? [])));
      await page.evaluate(() => (window.__longTasks = []));
      return longest;
    };
    // The chart and its notes fit the pane: nothing of the drawing or of the notes hides below its bottom edge.
    const expectFitsPane = async (type: string, size: string) => {
      const fit = await page.locator('.chart-view').evaluate((view) => {
        const bottom = view.getBoundingClientRect().bottom;
        const below = (element: Element) => element.getBoundingClientRect().bottom - bottom;
        return {
          overflow: view.scrollHeight - view.clientHeight,
          canvasBelow: below(view.querySelector('canvas')!),
          notesBelow: Math.max(...Array.from(view.querySelectorAll('.chart-note, .chart-legend-note'), below)),
        };
      });
      expect({ type, size, overflow: fit.overflow <= 0, canvasInside: fit.canvasBelow <= 0, notesInside: fit.notesBelow <= 0 }).toEqual({
        type,
        size,
        overflow: true,
        canvasInside: true,
        notesInside: true,
      });
    };
    const cases = [
      {
        type: 'Bar',
        colour: [0x6d, 0x9e, 0xff],
        note: 'Showing 1,000 of 50,000 rows, sampled evenly (first and last included); a bar chart draws at most 1,000 bars.',
      },
      {
        type: 'Line',
        colour: [0x6d, 0x9e, 0xff],
        note: 'Showing 5,000 of 50,000 rows, sampled evenly (first and last included); a line chart draws at most 5,000 points.',
      },
      {
        type: 'Pie',
        colour: [0x34, 0xd3, 0x99],
        note: 'Showing 720 of 50,000 rows, sampled evenly (first and last included); a pie chart draws at most 720 slices.',
      },
      {
        type: 'Scatter',
        colour: [0x6d, 0x9e, 0xff],
        note: 'Showing 5,000 of 50,000 rows, sampled evenly (first and last included); a scatter chart draws at most 5,000 points.',
      },
    ] as const;
    for (const { type, colour, note } of cases) {
      if (type === 'Bar') await resultsArea(page).getByRole('button', { name: 'Chart' }).click();
      else await page.locator('.chart-type-btn', { hasText: type }).click();
      await expect.poll(() => page.locator('.chart-type-btn.active').textContent()).toBe(type);
      // A thousand bars across a canvas are too thin for their outline: only the legend shows their colour whole.
      await expect.poll(() => pixelsOf(page, [...colour], type !== 'Bar')).toBeGreaterThan(50);
      expect(await page.locator('.chart-note').textContent()).toBe(note);
      expect(await page.locator('.chart-legend-note').count()).toBe(type === 'Pie' ? 1 : 0);
      if (type === 'Pie') expect(await page.locator('.chart-legend-note').textContent()).toBe('The legend lists the first 20 of 720 slices.');
      await expectFitsPane(type, 'default');
      console.log(`${type.toLowerCase()} chart of 50,000 rows: longest task ${(await longestTask()).toFixed(0)} ms`);
    }
    // In a smaller window the chart box shrinks, so its controls and notes still show whole.
    await page.setViewportSize({ width: 1100, height: 700 });
    for (const { type } of cases) {
      await page.locator('.chart-type-btn', { hasText: type }).click();
      await expect.poll(() => page.locator('.chart-type-btn.active').textContent()).toBe(type);
      await expectFitsPane(type, '1100×700');
    }
  });
});

describe.runIf(pg !== null || pgRequired)('the plan of a PostgreSQL join', () => {
  const database = `morvex_grid_tools_${randomBytes(6).toString('hex')}`;
  const server = (id: string, name: string) =>
    connectionRecord(id, { db_type: 'postgres', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database: name });
  const relation = markup;
  const joinSql = `SELECT c.name, o.total FROM customers c JOIN "${relation}" o ON o.customer_id = c.id WHERE o.total > 10`;

  beforeAll(() => {
    if (!pg) throw new Error('no PostgreSQL test server: source the servers file');
    psql(pg.database, `CREATE DATABASE ${database}`);
    psql(
      database,
      `CREATE TABLE customers (id int PRIMARY KEY, name text);
       CREATE TABLE "${relation}" (id int PRIMARY KEY, customer_id int REFERENCES customers, total numeric);
       INSERT INTO customers SELECT g, 'c' || g FROM generate_series(1, 2000) g;
       INSERT INTO "${relation}" SELECT g, 1 + g % 2000, g % 50 FROM generate_series(1, 20000) g;
       ANALYZE;`,
    );
  });

  afterAll(() => {
    if (pg) psql(pg.database, `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
  });

  interface PlanNode {
    'Node Type': string;
    'Relation Name'?: string;
    'Startup Cost': number;
    'Total Cost': number;
    Plans?: PlanNode[];
  }
  const flatten = (node: PlanNode): string[] => [
    `${node['Node Type']}${node['Relation Name'] ? ` on ${node['Relation Name']}` : ''}|${node['Startup Cost'].toFixed(2)}..${node['Total Cost'].toFixed(2)}`,
    ...(node.Plans ?? []).flatMap(flatten),
  ];

  it('draws the tree with the costs psql reports, and the raw text on demand', async () => {
    const { page } = world;
    page.setDefaultTimeout(15_000);
    const config = server('pg', database);
    await world.suite.invoke('save_connection', { config });
    await startPage(page);
    await page.evaluate((saved) => window.__morvexStores!.connectionStore.getState().connectTo(saved), config);
    await collectToasts(page);
    await openConsole(page, 'pg', database);
    await editor(page).focus();
    await page.keyboard.press('Control+A');
    await page.keyboard.insertText(joinSql);
    await page.getByRole('button', { name: 'Explain', exact: true }).click();
    await page.locator('.explain-card').first().waitFor();

    const oracle = flatten((JSON.parse(psql(database, `EXPLAIN (FORMAT JSON) ${joinSql}`)) as { Plan: PlanNode }[])[0].Plan);
    const shown = await page.locator('.explain-card').evaluateAll((cards) =>
      cards.map((card) => {
        const type = card.querySelector('.explain-node-type')?.textContent ?? '';
        const relation = card.querySelector('.explain-relation-name')?.textContent;
        const head = relation === undefined ? type : `${type} on ${relation}`;
        const cost = card.querySelector('.explain-stat-value')?.textContent ?? '';
        return `${head}|${cost}`;
      }),
    );
    expect(shown).toEqual(oracle);
    expect(oracle.some((line) => line.includes('Join'))).toBe(true);
    expect(oracle.some((line) => line.includes(`on ${relation}`))).toBe(true);
    expect(await page.locator('.explain-relation-name', { hasText: relation }).count()).toBeGreaterThan(0);

    await page.getByRole('button', { name: 'Raw' }).click();
    const raw = await page.locator('.explain-raw').textContent();
    expect(raw).toContain(relation);
    expect(raw).toMatch(/Join/);
    await page.getByRole('button', { name: 'Visual' }).click();
    // A card with children folds them away on a click.
    const cards = await page.locator('.explain-card').count();
    await page.locator('.explain-card.expandable').first().click();
    expect(await page.locator('.explain-card').count()).toBe(1);
    expect(cards).toBe(oracle.length);

    // The data grid's panel explains the statement of the shown page.
    const tab = tableTabId('pg', database, 'public', 'customers');
    await openTabs(page, [tabRecord(tab, 'customers', { connectionId: 'pg', database, schema: 'public', table: 'customers' })]);
    await grid(page).locator('.ag-row[row-index="0"] [col-id="c0"]').waitFor();
    await toolButton(page, 'Explain').click();
    const panel = page.getByRole('region', { name: 'Execution Plan' });
    await panel.locator('.explain-card').first().waitFor();
    const pageSql = 'SELECT * FROM "public"."customers" LIMIT 50 OFFSET 0';
    const pageOracle = flatten((JSON.parse(psql(database, `EXPLAIN (FORMAT JSON) ${pageSql}`)) as { Plan: PlanNode }[])[0].Plan);
    expect(await panel.locator('.explain-node-type').allTextContents()).toEqual(pageOracle.map((line) => line.split('|')[0].split(' on ')[0]));
    expect(await panel.locator('.explain-relation-name').allTextContents()).toEqual(['customers']);
    await toolButton(page, 'Explain').click();
    await panel.waitFor({ state: 'detached' });
    expect(await xssRan(page)).toBe(false);
  });
});
