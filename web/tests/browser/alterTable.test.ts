// The alter-table editor in the built page against the real backend: the dialog opened from the
// explorer and the inline editor of the structure inspector, their shared draft across closing,
// reloading and Cancel, the preview text, and applies read back with each engine's own client
// (sqlite3, psql, mariadb), a failing one keeping every edit that was not applied.
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ConnectionConfig } from '../../src/lib/records';
import { tableStructureTabId } from '../../src/lib/tabIds';
import { connectionRecord, sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { writeSqliteFile } from '../fixtures/explorerCatalog';
import { useBrowserSuite } from './harness';
import { mariadbClient, mariadbRequired, mariadbServer as maria } from './mariadbServer';
import { openTabs, startPage, tabRecord } from './pageStores';
import { pgRequired, pgServer as pg, psql } from './pgServer';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1400, height: 900 });
const scratch = useScratchDirectory();

const draftsKey = 'morvex-alter-table-drafts';
const markup = '<img src=x onerror=alert(1)>';

const tree = (page: Page) => page.getByRole('tree', { name: 'Connections' });
const row = (page: Page, name: string) => tree(page).getByRole('treeitem', { name, exact: true });
const alterDialog = (page: Page) => page.getByRole('dialog', { name: 'Alter Table' });

/** Opens the tree down to the table folder, through the rows named in order. */
async function openFolders(page: Page, names: string[]) {
  for (const name of names) await row(page, name).click();
}

async function openAlterDialog(page: Page, table: string): Promise<Locator> {
  await row(page, table).click({ button: 'right' });
  await page
    .getByRole('menu', { name: `${table} actions` })
    .getByRole('menuitem', { name: 'Alter Table', exact: true })
    .click();
  const dialog = alterDialog(page);
  await dialog.getByRole('table', { name: 'Columns' }).waitFor();
  return dialog;
}

/** The editor's column rows as they read: the name cell's text (with its badge) by stored name. */
function rowStates(editor: Locator): Promise<Record<string, string>> {
  return editor
    .locator('[data-column]')
    .evaluateAll((rows) =>
      Object.fromEntries(rows.map((element) => [element.getAttribute('data-column'), element.querySelector('.ate-name')?.textContent ?? ''])),
    );
}

const pendingBadge = (editor: Locator) => editor.locator('.ate-count').nth(2);

async function rename(editor: Locator, column: string, to: string) {
  await editor.locator(`[data-column="${column}"] .ate-name-text`).dblclick();
  const field = editor.getByRole('textbox', { name: `Rename column ${column}` });
  await field.fill(to);
  await field.press('Enter');
  await field.waitFor({ state: 'detached' });
}

async function setDefault(editor: Locator, column: string, current: string, text: string) {
  await editor.locator(`[data-column="${column}"] .ate-default`).dblclick();
  const field = editor.getByRole('textbox', { name: `Default value of ${current}` });
  await field.fill(text);
  await field.press('Enter');
}

async function chooseType(page: Page, editor: Locator, label: string, type: string) {
  await editor.getByRole('button', { name: label }).click();
  await page.getByRole('option', { name: type, exact: true }).click();
}

/** The drafts this window session keeps, once the debounced write has happened. */
const storedDrafts = (page: Page) => page.evaluate((key) => JSON.parse(sessionStorage.getItem(key) ?? '{}') as Record<string, unknown>, draftsKey);

describe('on SQLite', () => {
  const script = `
CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT, "${markup}" TEXT);
INSERT INTO items VALUES (1, 'pen', 'blue', NULL);
CREATE TABLE other (id INTEGER);
`;
  let file = '';
  const sqlite = (sql: string) => execFileSync('sqlite3', [file, sql], { encoding: 'utf8' }).trim();

  async function openShop(page: Page): Promise<ConnectionConfig> {
    file = writeSqliteFile(scratch.path, 'shop.db', script);
    const config = sqliteConnectionRecord('shop', 'Shop', { database: file });
    await world.suite.invoke('save_connection', { config });
    await startPage(page);
    page.setDefaultTimeout(10_000);
    await row(page, 'Shop').dblclick();
    await openFolders(page, ['Tables']);
    await row(page, 'items').waitFor();
    return config;
  }

  it('keeps a dropped column marked through closing, a reload and the inline editor, until Cancel or Discard', async () => {
    const { page } = world;
    await openShop(page);
    let dialog = await openAlterDialog(page, 'items');
    await dialog.getByRole('button', { name: 'Drop column note' }).click();
    expect((await rowStates(dialog)).note).toBe('noteDropped');
    await dialog.getByRole('button', { name: 'Close', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });

    dialog = await openAlterDialog(page, 'items');
    expect((await rowStates(dialog)).note).toBe('noteDropped');
    expect(await pendingBadge(dialog).textContent()).toBe('1 pending change');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await expect.poll(() => storedDrafts(page)).toHaveProperty(['shop:main:main:items']);
    await page.reload();
    await page.waitForFunction(() => window.__morvexStores?.connectionStore.getState().connectionsLoaded === true);
    await row(page, 'Shop').dblclick();
    await openFolders(page, ['Tables']);
    dialog = await openAlterDialog(page, 'items');
    expect((await rowStates(dialog)).note).toBe('noteDropped');
    await page.keyboard.press('Escape');

    await openTabs(page, [
      tabRecord(tableStructureTabId('shop', 'main', 'main', 'items'), 'items', { connectionId: 'shop', table: 'items', subTab: 'schema' }),
    ]);
    await page.getByTestId('schema-edit-btn').click();
    const inline = page.locator('.ate-inline');
    expect((await rowStates(inline)).note).toBe('noteDropped');
    await inline.getByRole('button', { name: 'Discard' }).click();
    await page.getByTestId('schema-edit-btn').waitFor();
    await expect.poll(() => storedDrafts(page)).toEqual({});

    dialog = await openAlterDialog(page, 'items');
    expect((await rowStates(dialog)).note).toBe('note');
    await dialog.getByRole('button', { name: 'Drop column name' }).click();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    dialog = await openAlterDialog(page, 'items');
    expect(await pendingBadge(dialog).textContent()).toBe('0 pending changes');
    expect(sqlite("SELECT group_concat(name, ',') FROM pragma_table_info('items')")).toBe(`id,name,note,${markup}`);
  });

  it('drops the drafts of a removed connection and keeps those of another', async () => {
    const { page } = world;
    const config = await openShop(page);
    const other = sqliteConnectionRecord('other', 'Other', { database: file });
    await world.suite.invoke('save_connection', { config: other });
    const dialog = await openAlterDialog(page, 'items');
    await dialog.getByRole('button', { name: 'Drop column note' }).click();
    await dialog.getByRole('button', { name: 'Close', exact: true }).click();
    await world.suite.invoke('connect', { config: other });
    await page.evaluate(() => window.__morvexStores!.connectionStore.getState().loadConnections());
    await openTabs(page, [
      tabRecord(tableStructureTabId('other', 'main', 'main', 'other'), 'other', { connectionId: 'other', table: 'other', subTab: 'schema' }),
    ]);
    await page.getByTestId('schema-edit-btn').click();
    await page.locator('.ate-inline').getByRole('button', { name: 'Drop column id' }).click();
    await expect.poll(async () => Object.keys(await storedDrafts(page)).sort()).toEqual(['other:main:main:other', 'shop:main:main:items']);

    await page.evaluate((id) => window.__morvexStores!.connectionStore.getState().removeConnection(id), config.id);
    await expect.poll(async () => Object.keys(await storedDrafts(page))).toEqual(['other:main:main:other']);
  });

  it('previews names as quoted text, and applies a drop recorded before a rename of the same column', async () => {
    const { page } = world;
    await openShop(page);
    const dialog = await openAlterDialog(page, 'items');
    await dialog.getByRole('button', { name: `Drop column ${markup}` }).click();
    await dialog.getByRole('button', { name: 'Drop column note' }).click();
    await rename(dialog, 'note', 'memo');
    expect((await rowStates(dialog)).note).toBe('memoDropped');
    await rename(dialog, 'name', 'title');
    await dialog.getByRole('button', { name: 'Add Column' }).click();
    await dialog.getByRole('textbox', { name: 'New column 1 name' }).fill(' added ');
    await dialog.getByRole('textbox', { name: 'added default value' }).fill("'x'");
    await dialog.getByLabel('Table Name').fill('goods');
    await dialog.getByRole('button', { name: 'Preview SQL' }).click();
    expect((await dialog.locator('.ate-preview-sql').textContent())!.split('\n')).toEqual([
      'ALTER TABLE "items" RENAME TO "goods";',
      'ALTER TABLE "goods" RENAME COLUMN "note" TO "memo";',
      'ALTER TABLE "goods" RENAME COLUMN "name" TO "title";',
      `ALTER TABLE "goods" DROP COLUMN "${markup}";`,
      'ALTER TABLE "goods" DROP COLUMN "memo";',
      `ALTER TABLE "goods" ADD COLUMN "added" TEXT DEFAULT 'x';`,
    ]);
    expect(await dialog.locator('img').count()).toBe(0);

    await dialog.getByRole('button', { name: 'Apply Changes' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(sqlite("SELECT group_concat(name || ' ' || type || ' ' || ifnull(dflt_value, '-'), ',') FROM pragma_table_info('goods')")).toBe(
      "id INTEGER -,title TEXT -,added TEXT 'x'",
    );
    expect(sqlite('SELECT title, added FROM goods')).toBe('pen|x');
    // The explorer reloads and lists the table under its new name.
    await row(page, 'goods').waitFor();
    await expect.poll(() => storedDrafts(page)).toEqual({});
  });
});

describe.runIf(pg !== null || pgRequired)('on PostgreSQL', () => {
  const database = `morvex_alter_${randomBytes(6).toString('hex')}`;
  const colonDatabase = `${database}_colon`;
  const columnsOf = (table: string) =>
    psql(
      database,
      `SELECT string_agg(column_name || ' ' || data_type || ' ' || is_nullable || ' ' || coalesce(column_default, '-'), ',' ORDER BY ordinal_position)
       FROM information_schema.columns WHERE table_schema = 'public' AND table_name = '${table}'`,
    );

  beforeAll(() => {
    if (!pg) throw new Error('no PostgreSQL test server: start one with scripts/test-servers.sh start and source the env file it writes');
    psql(pg.database, `CREATE DATABASE ${database}`);
    psql(
      database,
      `CREATE TABLE orders (id integer PRIMARY KEY, name varchar(20) NOT NULL, qty integer NOT NULL, note text, legacy text, price numeric DEFAULT 1);
       INSERT INTO orders VALUES (1, 'pen', 3, 'blue', 'x', 2);
       CREATE TABLE holes (id integer PRIMARY KEY, maybe text, other text);
       INSERT INTO holes VALUES (1, NULL, 'o');`,
    );
    // Apart, since more schemas than public give the explorer schema rows.
    psql(pg.database, `CREATE DATABASE ${colonDatabase}`);
    psql(colonDatabase, `CREATE SCHEMA "a:b"; CREATE TABLE "a:b".c (id integer, x text); CREATE SCHEMA a; CREATE TABLE a."b:c" (id integer, x text);`);
  });

  afterAll(() => {
    if (pg) psql(pg.database, `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
    if (pg) psql(pg.database, `DROP DATABASE IF EXISTS ${colonDatabase} WITH (FORCE)`);
  });

  async function connectServer(page: Page, to: string) {
    const config = connectionRecord('pg', { name: 'Server', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database: to });
    await world.suite.invoke('save_connection', { config });
    await startPage(page);
    page.setDefaultTimeout(10_000);
    // With its password: the suites run without a keyring that could keep the saved one.
    await page.evaluate((record) => window.__morvexStores!.connectionStore.getState().connectTo(record), config);
  }

  async function openServer(page: Page) {
    await connectServer(page, database);
    // A database with the public schema alone lists its folders without a schema row.
    await openFolders(page, ['Server', database, 'Tables']);
  }

  it('applies added, dropped, renamed and retyped columns, nullability, a default and a table rename at once', async () => {
    const { page } = world;
    await openServer(page);
    const dialog = await openAlterDialog(page, 'orders');
    await dialog.getByRole('button', { name: 'Drop column legacy' }).click();
    // The type changes before the rename: the column is sent under its new name.
    await chooseType(page, dialog, 'Type of qty', 'bigint');
    await rename(dialog, 'qty', 'amount');
    expect((await rowStates(dialog)).qty).toBe('amountModified');
    expect(await dialog.getByRole('button', { name: 'Type of amount' }).textContent()).toBe('bigint');
    await rename(dialog, 'name', 'title');
    await dialog.getByRole('checkbox', { name: 'note nullable' }).uncheck();
    await setDefault(dialog, 'qty', 'amount', '5');
    await setDefault(dialog, 'price', 'price', '');
    await dialog.getByRole('button', { name: 'Add Column' }).click();
    await dialog.getByRole('textbox', { name: 'New column 1 name' }).fill('added');
    await chooseType(page, dialog, 'added type', 'integer');
    await dialog.getByRole('textbox', { name: 'added default value' }).fill('7');
    await dialog.getByLabel('Table Name').fill(" order's list ");
    expect(await pendingBadge(dialog).textContent()).toBe('9 pending changes');

    await dialog.getByRole('button', { name: 'Apply Changes' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(columnsOf("order''s list")).toBe(
      ['id integer NO -', 'title character varying NO -', 'amount bigint NO 5', 'note text NO -', 'price numeric YES -', 'added integer YES 7'].join(','),
    );
    expect(psql(database, `SELECT title, amount, added FROM "order's list"`)).toBe('pen|3|7');
    await row(page, "order's list").waitFor();
  });

  it('keeps every edit and shows the server text when the apply fails', async () => {
    const { page } = world;
    await openServer(page);
    const dialog = await openAlterDialog(page, 'holes');
    await dialog.getByRole('checkbox', { name: 'maybe nullable' }).uncheck();
    await dialog.getByRole('button', { name: 'Drop column other' }).click();
    await dialog.getByRole('button', { name: 'Apply Changes' }).click();
    const alert = dialog.getByRole('alert');
    await alert.waitFor();
    expect(await alert.textContent()).toMatch(/^error returned from database: .*column "maybe" of relation "holes" contains null values/);
    expect(await rowStates(dialog)).toMatchObject({ maybe: 'maybeModified', other: 'otherDropped' });
    expect(await pendingBadge(dialog).textContent()).toBe('2 pending changes');
    expect(await dialog.getByRole('button', { name: 'Apply Changes' }).isEnabled()).toBe(true);
    expect(columnsOf('holes')).toBe('id integer NO -,maybe text YES -,other text YES -');

    await dialog.getByRole('button', { name: 'Close', exact: true }).click();
    const reopened = await openAlterDialog(page, 'holes');
    expect(await rowStates(reopened)).toMatchObject({ maybe: 'maybeModified', other: 'otherDropped' });
  });

  it('keeps apart the drafts of tables whose names differ only in where a colon stands', async () => {
    const { page } = world;
    const database = colonDatabase;
    await connectServer(page, database);
    const structureTab = (schema: string, table: string) =>
      tabRecord(tableStructureTabId('pg', database, schema, table), table, { connectionId: 'pg', database, schema, table, subTab: 'schema' });
    const inline = page.locator('.ate-inline');
    await openTabs(page, [structureTab('a:b', 'c')]);
    await page.getByTestId('schema-edit-btn').click();
    await inline.getByRole('button', { name: 'Drop column x' }).click();
    await rename(inline, 'id', 'ident');
    await expect.poll(async () => Object.keys(await storedDrafts(page))).toHaveLength(1);
    // Hidden views stay mounted: only the second table's view is open from here on.
    await page.evaluate(() => window.__morvexStores!.tabStore.getState().closeAllTabs());
    await inline.waitFor({ state: 'detached' });

    await openTabs(page, [structureTab('a', 'b:c')]);
    await page.getByTestId('schema-edit-btn').click();
    expect(await rowStates(inline)).toEqual({ id: 'id', x: 'x' });
    expect(await pendingBadge(inline).textContent()).toBe('0 pending changes');
    await rename(inline, 'x', 'y');
    await inline.getByRole('button', { name: 'Apply Changes' }).click();
    await page.getByTestId('schema-edit-btn').waitFor();
    const tables = `SELECT string_agg(table_schema || '.' || table_name || '.' || column_name, ',' ORDER BY table_schema, table_name, ordinal_position)
       FROM information_schema.columns WHERE table_schema IN ('a', 'a:b')`;
    expect(psql(database, tables)).toBe('a.b:c.id,a.b:c.y,a:b.c.id,a:b.c.x');
    // The first table's draft is still its own.
    await expect.poll(async () => Object.keys(await storedDrafts(page))).toEqual([`pg:${database}:a%3Ab:c`]);
  });
});

describe.runIf(maria !== null || mariadbRequired)('on MariaDB', () => {
  const database = `morvex_alter_${randomBytes(6).toString('hex')}`;
  const mariadb = (sql: string) => mariadbClient(sql).trim();

  /** Saves the connection to the suite's database, opens the page and connects it. */
  async function connectMaria(page: Page) {
    const config = connectionRecord('maria', {
      name: 'Maria',
      db_type: 'mariadb',
      host: maria!.host,
      port: maria!.port,
      user: maria!.user,
      password: maria!.password,
      database,
    });
    await world.suite.invoke('save_connection', { config });
    await startPage(page);
    await page.evaluate((record) => window.__morvexStores!.connectionStore.getState().connectTo(record), config);
  }

  beforeAll(() => {
    if (!maria) throw new Error('no MariaDB test server: start one with scripts/test-servers.sh start and source the env file it writes');
    mariadb(`CREATE DATABASE ${database}; CREATE TABLE ${database}.stock (id INT PRIMARY KEY, qty INT NOT NULL, label VARCHAR(10)); INSERT INTO ${database}.stock VALUES (1, 4, 'a');
      CREATE TABLE ${database}.blanks (id INT PRIMARY KEY, maybe INT NULL, word VARCHAR(10) DEFAULT 'NULL', required INT NOT NULL);`);
  });

  afterAll(() => {
    if (maria) mariadb(`DROP DATABASE IF EXISTS ${database}; DROP DATABASE IF EXISTS ${twin}`);
  });

  // The twin takes the previewed statements through the mariadb client, the apply takes the original.
  const twin = `${database}_twin`;

  it('previews the statements that run: the twin they are run on ends as the applied table; a nullable put back leaves nothing', async () => {
    const { page } = world;
    const table = 'previewed';
    const definition = `(id INT PRIMARY KEY, v INT NULL, w VARCHAR(10) DEFAULT 'x')`;
    mariadb(`CREATE DATABASE ${twin}; CREATE TABLE ${database}.${table} ${definition}; CREATE TABLE ${twin}.${table} ${definition};`);
    await connectMaria(page);
    page.setDefaultTimeout(10_000);
    await openFolders(page, ['Maria', database, 'Tables']);
    const dialog = await openAlterDialog(page, table);
    await dialog.getByRole('checkbox', { name: 'w nullable' }).uncheck();
    await dialog.getByRole('checkbox', { name: 'w nullable' }).check();
    expect(await pendingBadge(dialog).textContent()).toBe('0 pending changes');
    expect((await rowStates(dialog)).w).toBe('w');
    expect(await dialog.getByRole('button', { name: 'Apply Changes' }).isDisabled()).toBe(true);
    await dialog.getByRole('checkbox', { name: 'v nullable' }).uncheck();
    expect(await pendingBadge(dialog).textContent()).toBe('1 pending change');

    await dialog.getByRole('button', { name: 'Preview SQL' }).click();
    const preview = (await dialog.locator('.ate-preview-sql').textContent())!.split('\n');
    const statements = preview.filter((line) => !line.startsWith('--'));
    expect(statements).toEqual([`ALTER TABLE \`${database}\`.\`${table}\` MODIFY COLUMN \`v\` int NOT NULL;`]);
    mariadb(statements.join('\n').replaceAll(`\`${database}\`.`, `\`${twin}\`.`));

    await dialog.getByRole('button', { name: 'Apply Changes' }).click();
    await dialog.waitFor({ state: 'detached' });
    const created = (schema: string) => mariadb(`SHOW CREATE TABLE ${schema}.${table}`);
    expect(created(database)).toContain('`v` int(11) NOT NULL');
    expect(created(database)).toBe(created(twin));
    await expect.poll(() => storedDrafts(page)).toEqual({});
  });

  it('sends a type changed before a rename under the new name, from the inline editor', async () => {
    const { page } = world;
    await connectMaria(page);
    page.setDefaultTimeout(10_000);
    await openTabs(page, [
      tabRecord(tableStructureTabId('maria', database, database, 'stock'), 'stock', {
        connectionId: 'maria',
        database,
        schema: database,
        table: 'stock',
        subTab: 'schema',
      }),
    ]);
    await page.getByTestId('schema-edit-btn').click();
    const inline = page.locator('.ate-inline');
    await chooseType(page, inline, 'Type of qty', 'BIGINT');
    await rename(inline, 'qty', 'amount');
    await inline.getByRole('checkbox', { name: 'amount nullable' }).check();
    await setDefault(inline, 'label', 'label', "'none'");
    await inline.getByRole('button', { name: 'Apply Changes' }).click();
    await page.getByTestId('schema-edit-btn').waitFor();
    expect(
      mariadb(
        `SELECT GROUP_CONCAT(CONCAT_WS(' ', COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, IFNULL(COLUMN_DEFAULT, '-')) ORDER BY ORDINAL_POSITION)
         FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '${database}' AND TABLE_NAME = 'stock'`,
      ),
    ).toBe("id int(11) NO -,amount bigint(20) YES NULL,label varchar(10) YES 'none'");
    expect(mariadb(`SELECT amount FROM ${database}.stock`)).toBe('4');
    // The inspector shows the altered columns.
    await page.getByRole('tabpanel', { name: 'Columns', exact: true }).getByText('amount', { exact: true }).waitFor();
  });

  it.each(['dialog', 'inline'] as const)(
    'after a partial apply in the %s, keeps only what was not applied, on the renamed column, and applies it once the data is mended',
    async (variant) => {
      const { page } = world;
      const table = `partial_${variant}`;
      const columnsOf = () =>
        mariadb(
          `SELECT GROUP_CONCAT(CONCAT(COLUMN_NAME, ' ', IS_NULLABLE) ORDER BY ORDINAL_POSITION)
           FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '${database}' AND TABLE_NAME = '${table}'`,
        );
      mariadb(`CREATE TABLE ${database}.${table} (id INT PRIMARY KEY, w INT, v INT); INSERT INTO ${database}.${table} VALUES (1, 2, NULL);`);
      await connectMaria(page);
      page.setDefaultTimeout(10_000);
      let editor: Locator;
      if (variant === 'dialog') {
        await openFolders(page, ['Maria', database, 'Tables']);
        editor = await openAlterDialog(page, table);
      } else {
        await openTabs(page, [
          tabRecord(tableStructureTabId('maria', database, database, table), table, {
            connectionId: 'maria',
            database,
            schema: database,
            table,
            subTab: 'schema',
          }),
        ]);
        await page.getByTestId('schema-edit-btn').click();
        editor = page.locator('.ate-inline');
      }
      await rename(editor, 'w', 'w2');
      await editor.getByRole('checkbox', { name: 'v nullable' }).uncheck();
      await editor.getByRole('button', { name: 'Add Column' }).click();
      await editor.getByRole('textbox', { name: 'New column 1 name' }).fill('extra2');
      expect(await pendingBadge(editor).textContent()).toBe('3 pending changes');

      await editor.getByRole('button', { name: 'Apply Changes' }).click();
      const alert = editor.getByRole('alert');
      await alert.waitFor();
      // The prose alone: the line that counts the applied operations is for the editor.
      expect(await alert.textContent()).toBe(
        "error returned from database: 1265 (01000): Data truncated for column 'v' at row 1. The changes before the failing one were applied: rename column `w` to `w2`; the failing one and the later ones were not.",
      );
      expect(columnsOf()).toBe('id NO,w2 YES,v YES');
      await expect.poll(() => rowStates(editor)).toEqual({ id: 'id', w2: 'w2', v: 'vModified' });
      expect(await pendingBadge(editor).textContent()).toBe('2 pending changes');
      expect(await editor.getByRole('textbox', { name: 'New column 1 name' }).inputValue()).toBe('extra2');

      mariadb(`UPDATE ${database}.${table} SET v = 0 WHERE v IS NULL`);
      await editor.getByRole('button', { name: 'Apply Changes' }).click();
      if (variant === 'dialog') await editor.waitFor({ state: 'detached' });
      else await page.getByTestId('schema-edit-btn').waitFor();
      expect(columnsOf()).toBe('id NO,w2 YES,v NO,extra2 YES');
      await expect.poll(() => storedDrafts(page)).toEqual({});
    },
  );

  it('after a partial apply that renamed the table, the open dialog follows it to its new name and applies the rest on retry', async () => {
    const { page } = world;
    const columnsOf = (table: string) =>
      mariadb(
        `SELECT GROUP_CONCAT(CONCAT(COLUMN_NAME, ' ', IS_NULLABLE) ORDER BY ORDINAL_POSITION)
         FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '${database}' AND TABLE_NAME = '${table}'`,
      );
    mariadb(`CREATE TABLE ${database}.moving (id INT PRIMARY KEY, v INT); INSERT INTO ${database}.moving VALUES (1, NULL);`);
    await connectMaria(page);
    page.setDefaultTimeout(10_000);
    await openFolders(page, ['Maria', database, 'Tables']);
    const dialog = await openAlterDialog(page, 'moving');
    await dialog.getByLabel('Table Name').fill('moved');
    await dialog.getByRole('checkbox', { name: 'v nullable' }).uncheck();
    await dialog.getByRole('button', { name: 'Add Column' }).click();
    await dialog.getByRole('textbox', { name: 'New column 1 name' }).fill('z');
    expect(await pendingBadge(dialog).textContent()).toBe('3 pending changes');

    await dialog.getByRole('button', { name: 'Apply Changes' }).click();
    await dialog.getByRole('alert').waitFor();
    expect(columnsOf('moved')).toBe('id NO,v YES');
    // The dialog now edits the renamed table: its columns, its name and what was not applied.
    await expect.poll(() => rowStates(dialog)).toEqual({ id: 'id', v: 'vModified' });
    expect(await dialog.locator('.ate-summary').textContent()).toBe(`${database}.${database}.moved`);
    expect(await dialog.getByLabel('Table Name').inputValue()).toBe('moved');
    expect(await pendingBadge(dialog).textContent()).toBe('2 pending changes');
    expect(await dialog.getByRole('textbox', { name: 'New column 1 name' }).inputValue()).toBe('z');
    expect(await dialog.getByRole('button', { name: 'Apply Changes' }).isEnabled()).toBe(true);

    mariadb(`UPDATE ${database}.moved SET v = 0`);
    await dialog.getByRole('button', { name: 'Apply Changes' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(columnsOf('moved')).toBe('id NO,v NO,z YES');
    await expect.poll(() => storedDrafts(page)).toEqual({});
  });

  it('shows no default as a dash and the string NULL as its quoted literal', async () => {
    const { page } = world;
    await connectMaria(page);
    // The server's own words: a bare NULL for a nullable column without default, the quoted text for the string.
    expect(
      mariadb(
        `SELECT GROUP_CONCAT(CONCAT_WS(' ', COLUMN_NAME, IFNULL(COLUMN_DEFAULT, '-')) ORDER BY ORDINAL_POSITION)
         FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '${database}' AND TABLE_NAME = 'blanks'`,
      ),
    ).toBe("id -,maybe NULL,word 'NULL',required -");
    await openTabs(page, [
      tabRecord(tableStructureTabId('maria', database, database, 'blanks'), 'blanks', {
        connectionId: 'maria',
        database,
        schema: database,
        table: 'blanks',
        subTab: 'schema',
      }),
    ]);
    await page.getByTestId('schema-edit-btn').click();
    const inline = page.locator('.ate-inline');
    await inline.locator('[data-column="required"]').waitFor();
    const defaults = await inline
      .locator('[data-column]')
      .evaluateAll((rows) =>
        Object.fromEntries(rows.map((element) => [element.getAttribute('data-column'), element.querySelector('.ate-default')?.textContent ?? ''])),
      );
    expect(defaults).toEqual({ id: '—', maybe: '—', word: "'NULL'", required: '—' });
  });
});
