// The create-table dialog in the built page against the real backend: opened from the explorer, it
// refuses a missing name (the message going once a name is typed) and duplicate column names,
// previews its statement, creates a table with an awkward name and five typed columns, a key and
// defaults (read back with sqlite3, psql and the mariadb client), the explorer lists the new table at
// once, and a refusal of the server keeps every field and shows the server's text.
import { randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ConnectionConfig } from '../../src/lib/records';
import { connectionRecord, sqliteConnectionRecord } from '../fixtures/connectionRecord';
import { writeSqliteFile } from '../fixtures/explorerCatalog';
import { useBrowserSuite } from './harness';
import { mariadbClient, mariadbRequired, mariadbServer as maria } from './mariadbServer';
import { startPage } from './pageStores';
import { pgRequired, pgServer as pg, psql } from './pgServer';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1100, height: 720 });
const scratch = useScratchDirectory();

// A quote of each kind, a space and letters beyond ASCII: every dialect must quote it.
const awkwardName = `Crème "brûlée" l'été`;

const tree = (page: Page) => page.getByRole('tree', { name: 'Connections' });
const row = (page: Page, name: string) => tree(page).getByRole('treeitem', { name, exact: true });
const createDialog = (page: Page) => page.getByRole('dialog', { name: 'Create Table' });

async function openCreateDialog(page: Page, rowName: string): Promise<Locator> {
  await row(page, rowName).click({ button: 'right' });
  await page
    .getByRole('menu', { name: `${rowName} actions` })
    .getByRole('menuitem', { name: 'Create Table', exact: true })
    .click();
  return createDialog(page);
}

/** A column the test adds after the proposed id key. */
interface Column {
  name: string;
  type: string;
  nullable?: boolean;
  defaultValue?: string;
}

/** Types the table name and the columns into rows 2 onwards (row 2 is the dialog's empty row). */
async function fillTable(dialog: Locator, tableName: string, columns: Column[]): Promise<void> {
  await dialog.getByRole('textbox', { name: 'Table Name' }).fill(tableName);
  for (const [index, column] of columns.entries()) {
    if (index > 0) await dialog.getByRole('button', { name: 'Add Column' }).click();
    await dialog.getByRole('textbox', { name: `Column ${index + 2} name` }).fill(column.name);
    await dialog.getByRole('combobox', { name: `Type of ${column.name}` }).selectOption(column.type);
    if (column.nullable === false) await dialog.getByRole('checkbox', { name: `${column.name} nullable` }).uncheck();
    if (column.defaultValue !== undefined) {
      await dialog.getByRole('textbox', { name: `${column.name} default value` }).fill(column.defaultValue);
    }
  }
}

const previewText = (dialog: Locator) => dialog.getByLabel('CREATE TABLE preview').textContent();

/** Creates the table and waits for the dialog to close and the explorer to list it, unasked. */
async function createAndSeeListed(page: Page, dialog: Locator, tableName: string): Promise<void> {
  await dialog.getByRole('button', { name: 'Create Table' }).click();
  await dialog.waitFor({ state: 'detached' });
  await row(page, tableName).waitFor();
}

describe('creating a SQLite table', () => {
  const columns: Column[] = [
    { name: 'label', type: 'TEXT', nullable: false, defaultValue: "'n/a'" },
    { name: 'price', type: 'REAL', defaultValue: '1.5' },
    { name: 'qty', type: 'NUMERIC' },
    { name: 'photo', type: 'BLOB' },
    { name: 'made', type: 'DATETIME', defaultValue: 'CURRENT_TIMESTAMP' },
  ];

  it('refuses a missing name and duplicate columns, previews, creates and lists the table', async () => {
    const { page } = world;
    const file = writeSqliteFile(scratch.path, 'shop.db', 'CREATE TABLE existing (x);');
    const config = sqliteConnectionRecord('shop', 'Shop', { database: file });
    await world.suite.invoke('save_connection', { config });
    await startPage(page);
    page.setDefaultTimeout(10_000);
    await row(page, 'Shop').dblclick();
    await row(page, 'Tables').click();
    await row(page, 'existing').waitFor();

    const dialog = await openCreateDialog(page, 'Tables');
    const create = dialog.getByRole('button', { name: 'Create Table' });
    const tableName = dialog.getByRole('textbox', { name: 'Table Name' });
    expect(await dialog.getByRole('textbox', { name: 'Schema' }).inputValue()).toBe('main.main');
    await create.click();
    expect(await dialog.getByRole('alert').textContent()).toBe('Table name is required');
    expect(await tableName.evaluate((field) => field === document.activeElement)).toBe(true);
    expect(await tableName.getAttribute('aria-invalid')).toBe('true');
    // The message goes with the first letter typed, before any other press of Create Table.
    await tableName.pressSequentially('C');
    expect(await dialog.getByRole('alert').count()).toBe(0);
    expect(await tableName.getAttribute('aria-invalid')).toBeNull();

    await fillTable(dialog, awkwardName, columns);
    await dialog.getByRole('textbox', { name: 'Column 4 name' }).fill('ID');
    expect(await dialog.locator('.ct-column-error').textContent()).toBe('Duplicate column name: id, ID');
    expect(await create.isDisabled()).toBe(true);
    await dialog.getByRole('textbox', { name: 'Column 4 name' }).fill('qty');

    await dialog.getByRole('button', { name: 'Preview SQL' }).click();
    expect(await previewText(dialog)).toBe(
      'CREATE TABLE "Crème ""brûlée"" l\'été" (\n' +
        '    "id" INTEGER NOT NULL,\n' +
        '    "label" TEXT DEFAULT \'n/a\' NOT NULL,\n' +
        '    "price" REAL DEFAULT 1.5,\n' +
        '    "qty" NUMERIC,\n' +
        '    "photo" BLOB,\n' +
        '    "made" DATETIME DEFAULT CURRENT_TIMESTAMP,\n' +
        '    PRIMARY KEY ("id")\n' +
        ');',
    );
    // The dialog scrolls the preview up to 16 px below its top, or as far as it can.
    await expect
      .poll(() =>
        dialog.evaluate((element) => {
          const preview = element.querySelector('.ct-preview')!;
          const offset = preview.getBoundingClientRect().top - element.getBoundingClientRect().top;
          const atBottom = Math.abs(element.scrollHeight - element.clientHeight - element.scrollTop) < 1;
          return element.scrollTop > 0 && (Math.abs(offset - 16) < 1 || atBottom);
        }),
      )
      .toBe(true);

    await createAndSeeListed(page, dialog, awkwardName);
    const info = execFileSync(
      'sqlite3',
      ['-separator', '|', file, `SELECT name, type, "notnull", dflt_value, pk FROM pragma_table_info('${awkwardName.replaceAll("'", "''")}')`],
      {
        encoding: 'utf8',
      },
    );
    expect(info.trim().split('\n')).toEqual([
      'id|INTEGER|1||1',
      "label|TEXT|1|'n/a'|0",
      'price|REAL|0|1.5|0',
      'qty|NUMERIC|0||0',
      'photo|BLOB|0||0',
      'made|DATETIME|0|CURRENT_TIMESTAMP|0',
    ]);
  });
});

describe.runIf(pg !== null || pgRequired)('creating a PostgreSQL table', () => {
  const database = `morvex_create_${randomBytes(6).toString('hex')}`;
  const columns: Column[] = [
    { name: 'label', type: 'varchar(255)', nullable: false, defaultValue: "'n/a'" },
    { name: 'price', type: 'numeric', defaultValue: '0' },
    { name: 'made', type: 'timestamptz', defaultValue: 'now()' },
    { name: 'active', type: 'boolean' },
    { name: 'doc', type: 'jsonb' },
  ];

  beforeAll(() => {
    if (!pg) throw new Error('no PostgreSQL test server: start one with scripts/test-servers.sh start and source the env file it writes');
    psql(pg.database, `CREATE DATABASE ${database}`);
    // A second schema, so that the tree shows the schema rows.
    psql(database, 'CREATE SCHEMA other');
  });

  afterAll(() => {
    if (pg) psql(pg.database, `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
  });

  it("creates the table with its types, key and defaults; a second create shows the server's refusal", async () => {
    const { page } = world;
    const config = connectionRecord('pg', { name: 'Bakery', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database });
    await world.suite.invoke('save_connection', { config });
    await startPage(page);
    page.setDefaultTimeout(10_000);
    // With its password: the suites run without a keyring that could keep the saved one.
    await page.evaluate((record) => window.__morvexStores!.connectionStore.getState().connectTo(record), config);
    for (const name of ['Bakery', database, 'public', 'Tables']) await row(page, name).click();

    let dialog = await openCreateDialog(page, 'public');
    await fillTable(dialog, awkwardName, columns);
    await dialog.getByRole('button', { name: 'Preview SQL' }).click();
    expect(await previewText(dialog)).toBe(
      'CREATE TABLE "public"."Crème ""brûlée"" l\'été" (\n' +
        '    "id" serial NOT NULL,\n' +
        '    "label" varchar(255) DEFAULT \'n/a\' NOT NULL,\n' +
        '    "price" numeric DEFAULT 0,\n' +
        '    "made" timestamptz DEFAULT now(),\n' +
        '    "active" boolean,\n' +
        '    "doc" jsonb,\n' +
        '    PRIMARY KEY ("id")\n' +
        ');',
    );
    await createAndSeeListed(page, dialog, awkwardName);
    const literal = `'${awkwardName.replaceAll("'", "''")}'`;
    expect(
      psql(
        database,
        `SELECT column_name, data_type, is_nullable, coalesce(column_default, '') FROM information_schema.columns
         WHERE table_schema = 'public' AND table_name = ${literal} ORDER BY ordinal_position`,
      ).split('\n'),
    ).toEqual([
      `id|integer|NO|nextval('"Crème ""brûlée"" l''été_id_seq"'::regclass)`,
      "label|character varying|NO|'n/a'::character varying",
      'price|numeric|YES|0',
      'made|timestamp with time zone|YES|now()',
      'active|boolean|YES|',
      'doc|jsonb|YES|',
    ]);
    expect(
      psql(
        database,
        `SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey)
         WHERE i.indisprimary AND i.indrelid = format('public.%I', ${literal})::regclass`,
      ),
    ).toBe('id');

    // The same table again: the server refuses, and the dialog shows its text as the backend gives it.
    dialog = await openCreateDialog(page, 'public');
    await fillTable(dialog, awkwardName, [{ name: 'label', type: 'text' }]);
    const refusal = await world.suite
      .invoke('create_table', {
        request: {
          connection_id: 'pg',
          database,
          schema: 'public',
          table_name: awkwardName,
          columns: [
            { name: 'id', data_type: 'serial', is_nullable: false, is_primary_key: true, default_value: null },
            { name: 'label', data_type: 'text', is_nullable: true, is_primary_key: false, default_value: null },
          ],
        },
      })
      .then(
        () => 'created',
        (text: string) => text,
      );
    expect(refusal).toContain('already exists');
    await dialog.getByRole('button', { name: 'Create Table' }).click();
    await expect.poll(() => dialog.getByRole('alert').textContent()).toBe(refusal);
    expect(await dialog.getByRole('textbox', { name: 'Table Name' }).inputValue()).toBe(awkwardName);
    expect(await dialog.getByRole('textbox', { name: 'Column 2 name' }).inputValue()).toBe('label');
    expect(await dialog.getByRole('button', { name: 'Create Table' }).isEnabled()).toBe(true);
  });
});

describe.runIf(maria !== null || mariadbRequired)('creating a MariaDB table', () => {
  const database = `morvex_create_${randomBytes(6).toString('hex')}`;
  // A backtick too, the quote of this dialect.
  const tableName = `${awkwardName} \`b\``;
  const columns: Column[] = [
    { name: 'label', type: 'VARCHAR(255)', nullable: false, defaultValue: "'n/a'" },
    { name: 'price', type: 'DECIMAL(10,2)', defaultValue: '0' },
    { name: 'made', type: 'DATETIME' },
    { name: 'doc', type: 'JSON' },
    { name: 'photo', type: 'BLOB' },
  ];
  const server = (): ConnectionConfig =>
    connectionRecord('maria', {
      name: 'Bakery',
      db_type: 'mariadb',
      host: maria!.host,
      port: maria!.port,
      user: maria!.user,
      password: maria!.password,
      database,
    });

  beforeAll(() => {
    if (!maria) throw new Error('no MariaDB test server: start one with scripts/test-servers.sh start and source the env file it writes');
    mariadbClient(`CREATE DATABASE ${database}`);
  });

  afterAll(() => {
    if (maria) mariadbClient(`DROP DATABASE IF EXISTS ${database}`);
  });

  it('creates the table with its types, key and defaults in the database', async () => {
    const { page } = world;
    const config = server();
    await world.suite.invoke('save_connection', { config });
    await startPage(page);
    page.setDefaultTimeout(10_000);
    await page.evaluate((record) => window.__morvexStores!.connectionStore.getState().connectTo(record), config);
    for (const name of ['Bakery', database, 'Tables']) await row(page, name).click();

    const dialog = await openCreateDialog(page, 'Tables');
    await fillTable(dialog, tableName, columns);
    await dialog.getByRole('button', { name: 'Preview SQL' }).click();
    expect(await previewText(dialog)).toBe(
      `CREATE TABLE \`${database}\`.\`Crème "brûlée" l'été \`\`b\`\`\` (\n` +
        '    `id` INT AUTO_INCREMENT NOT NULL,\n' +
        "    `label` VARCHAR(255) DEFAULT 'n/a' NOT NULL,\n" +
        '    `price` DECIMAL(10,2) DEFAULT 0,\n' +
        '    `made` DATETIME,\n' +
        '    `doc` JSON,\n' +
        '    `photo` BLOB,\n' +
        '    PRIMARY KEY (`id`)\n' +
        ');',
    );
    await createAndSeeListed(page, dialog, tableName);
    const literal = `'${tableName.replaceAll('\\', '\\\\').replaceAll("'", "\\'")}'`;
    expect(
      mariadbClient(
        `SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COALESCE(COLUMN_DEFAULT, '-'), COLUMN_KEY, EXTRA FROM information_schema.COLUMNS
         WHERE TABLE_SCHEMA = '${database}' AND TABLE_NAME = ${literal} ORDER BY ORDINAL_POSITION`,
      ).split('\n'),
    ).toEqual([
      'id\tint(11)\tNO\t-\tPRI\tauto_increment',
      "label\tvarchar(255)\tNO\t'n/a'\t\t",
      'price\tdecimal(10,2)\tYES\t0.00\t\t',
      'made\tdatetime\tYES\tNULL\t\t',
      'doc\tlongtext\tYES\tNULL\t\t',
      'photo\tblob\tYES\tNULL\t\t',
    ]);
  });
});
