// The import dialog in the built page against the real backend: a CSV file with the awkward parts of
// the format goes into a SQLite table (read back with sqlite3), files one byte over their limit are
// refused, headers named like object members map as any other, a two-sheet workbook offers its
// sheets, warns about its error cell and shows its inferred types, a failing import and one refused
// as too large keep the dialog as it was, a 100 MB file parses into its preview, and a 90 MB file of
// awkward cells arrives row for row, each as written. Both large files print the page's longest task;
// tests/browser/bench/importLongTask.bench.ts measures the import's against its goal.
import { execFileSync } from 'node:child_process';
import { closeSync, openSync, writeFileSync, writeSync, ftruncateSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { writeSqliteFile } from '../fixtures/explorerCatalog';
import { useBrowserSuite } from './harness';
import { awkwardTable, chooseFile, openImportDialog, watchLongTasks, writeAwkwardCsv } from './importFixtures';
import { useScratchDirectory } from './scratchFiles';

const world = useBrowserSuite({ width: 1200, height: 900 });
const scratch = useScratchDirectory();

const megabyte = 1024 * 1024;
const xss = '<img src=x onerror=window.__xss=1>';

const sqlite = (file: string, sql: string) => execFileSync('sqlite3', ['-separator', '|', file, sql], { encoding: 'utf8' });

/** A SQLite connection on a file made from `script`, its table `table` opened for import. */
async function openImport(page: Page, script: string, table: string): Promise<{ dialog: Locator; file: string }> {
  const file = writeSqliteFile(scratch.path, 'import.db', script);
  return { dialog: await openImportDialog(world.suite, page, file, table), file };
}

/** A file of exactly `size` bytes (zeros after `head`), made without holding it in memory. */
function fileOfSize(name: string, size: number, head = ''): string {
  const path = join(scratch.path, name);
  const fd = openSync(path, 'w');
  writeSync(fd, head);
  ftruncateSync(fd, size);
  closeSync(fd);
  return path;
}

const peopleTable = 'CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT);';

describe('importing a CSV file into SQLite', () => {
  it('reads a BOM, CRLF, a quoted delimiter, a doubled quote and a line break; file texts stay text', async () => {
    const { page } = world;
    const { dialog, file } = await openImport(page, peopleTable, 'people');
    const csv = `\uFEFFid,name,note,${xss}\r\n1,"Smith, Jane","She said ""hi""\r\nthen left",x\r\n2,${xss},null,y\r\n`;
    const path = join(scratch.path, 'people.csv');
    writeFileSync(path, csv);
    await chooseFile(dialog, path);
    await dialog.getByRole('combobox', { name: 'Table column for name' }).waitFor();
    // The header of markup is a row of the mapping and a preview heading, as text.
    await dialog.getByRole('combobox', { name: `Table column for ${xss}` }).waitFor();
    expect(await dialog.locator('.import-preview th').allTextContents()).toEqual(['id', 'name', 'note', xss]);
    expect(await dialog.locator('.import-preview tbody tr').first().locator('td').allTextContents()).toEqual([
      '1',
      'Smith, Jane',
      'She said "hi"\r\nthen left',
      'x',
    ]);
    expect(await dialog.getByRole('combobox', { name: `Table column for ${xss}` }).inputValue()).toBe('');
    await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    const success = dialog.getByTestId('import-success');
    await success.waitFor();
    expect(await success.textContent()).toBe('2 rows imported into main.people');
    expect(await page.evaluate(() => (window as unknown as { __xss?: number }).__xss)).toBeUndefined();
    expect(sqlite(file, "SELECT id, name, replace(replace(note, char(13), '<CR>'), char(10), '<LF>'), note IS NULL FROM people ORDER BY id")).toBe(
      `1|Smith, Jane|She said "hi"<CR><LF>then left|0\n2|${xss}||1\n`,
    );
    // After success the dialog offers only Done, which holds the focus and closes it.
    const done = dialog.getByRole('button', { name: 'Done' });
    expect(await done.evaluate((button) => button === document.activeElement)).toBe(true);
    await done.click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('refuses a CSV file and a workbook one byte over their limits', async () => {
    const { page } = world;
    const { dialog } = await openImport(page, peopleTable, 'people');
    await chooseFile(dialog, fileOfSize('big.csv', 100 * megabyte + 1));
    expect(await dialog.getByRole('alert').textContent()).toBe('File is too large (100.0 MB). CSV imports are limited to 100 MB.');
    await chooseFile(dialog, fileOfSize('big.xlsx', 25 * megabyte + 1));
    expect(await dialog.getByRole('alert').textContent()).toBe(
      'File is too large (25.0 MB). Excel imports are limited to 25 MB; save the sheet as CSV (up to 100 MB) or split the workbook.',
    );
    expect(await dialog.getByRole('button', { name: 'Import', exact: true }).isDisabled()).toBe(true);
  });

  it('keeps the dialog as it was and shows the backend text when a NOT NULL column is left unmapped', async () => {
    const { page } = world;
    const { dialog, file } = await openImport(page, peopleTable, 'people');
    const path = join(scratch.path, 'partial.csv');
    writeFileSync(path, 'id,name\n1,Ann\n');
    await chooseFile(dialog, path);
    const nameTarget = dialog.getByRole('combobox', { name: 'Table column for name' });
    await nameTarget.selectOption('');
    await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    const alert = dialog.getByRole('alert');
    await alert.waitFor();
    expect(await alert.textContent()).toContain('NOT NULL constraint failed: people.name');
    expect(await dialog.getByLabel('Source file').evaluate((input) => input.closest('label')!.textContent)).toBe('partial.csv');
    expect(await nameTarget.inputValue()).toBe('');
    expect(await dialog.locator('.import-preview tbody td').allTextContents()).toEqual(['1', 'Ann']);
    // The user maps the column and imports again.
    await nameTarget.selectOption('name');
    await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    await dialog.getByTestId('import-success').waitFor();
    expect(sqlite(file, 'SELECT id, name FROM people')).toBe('1|Ann\n');
  });

  it('maps headers named like object members as any other name', async () => {
    const { page } = world;
    const { dialog, file } = await openImport(page, 'CREATE TABLE p (id INTEGER, name TEXT, toString TEXT);', 'p');
    const path = join(scratch.path, 'members.csv');
    writeFileSync(path, 'id,__proto__,name,constructor,toString\n1,p,Ann,c,t\n');
    await chooseFile(dialog, path);
    const target = (header: string) => dialog.getByRole('combobox', { name: `Table column for ${header}`, exact: true }).inputValue();
    await dialog.getByRole('combobox', { name: 'Table column for toString' }).waitFor();
    expect(await Promise.all(['id', '__proto__', 'name', 'constructor', 'toString'].map(target))).toEqual(['id', '', 'name', '', 'toString']);
    await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    const outcome = dialog.locator('[data-testid="import-success"], [role="alert"]');
    await outcome.waitFor();
    expect(await outcome.textContent()).toBe('1 row imported into main.p');
    expect(sqlite(file, 'SELECT id, name, toString FROM p')).toBe('1|Ann|t\n');
  });

  it('refuses before sending a file whose short rows make too long a request, and keeps the file, mapping and preview', async () => {
    const { page } = world;
    const columns = Array.from({ length: 100 }, (_, i) => `c${i}`);
    const { dialog, file } = await openImport(page, `CREATE TABLE ragged (${columns.join(', ')});`, 'ragged');
    // 2 MB of one-value rows; each is sent with a null for every column it lacks.
    const path = join(scratch.path, 'ragged.csv');
    writeFileSync(path, `${columns.join(',')}\n${'1\n'.repeat(1_100_000)}`);
    await chooseFile(dialog, path);
    const lastTarget = dialog.getByRole('combobox', { name: 'Table column for c99' });
    await lastTarget.waitFor({ timeout: 60_000 });
    const importButton = dialog.getByRole('button', { name: 'Import', exact: true });
    await importButton.click();
    const alert = dialog.getByRole('alert');
    await alert.waitFor({ timeout: 60_000 });
    expect(await alert.textContent()).toMatch(
      /^The file is too large to import: written out, its rows take [\d,.\s]+ characters, more than the page can hold in one text\. Nothing was imported; map fewer columns or split the file\.$/,
    );
    expect(await world.suite.receivedCommands()).not.toContain('import_data');
    expect(sqlite(file, 'SELECT count(*) FROM ragged')).toBe('0\n');
    expect(await dialog.getByLabel('Source file').evaluate((input) => input.closest('label')!.textContent)).toBe('ragged.csv');
    expect(await lastTarget.inputValue()).toBe('c99');
    expect(await dialog.locator('.import-preview tbody tr').count()).toBe(10);
    expect(await importButton.isEnabled()).toBe(true);
  }, 180_000);

  it('parses a 100 MB file without freezing the page for long', async () => {
    const { page } = world;
    const { dialog } = await openImport(page, 'CREATE TABLE wide (c0, c1, c2, c3, c4, c5, c6, c7, c8, c9);', 'wide');
    const path = join(scratch.path, 'wide.csv');
    writeExactCsv(path, 100 * megabyte);
    const tasks = await watchLongTasks(page);
    const started = Date.now();
    await chooseFile(dialog, path);
    await dialog.getByRole('combobox', { name: 'Table column for c9' }).waitFor({ timeout: 120_000 });
    const { longest, over300 } = await tasks.seen();
    console.log(over300);
    console.log(`100 MB CSV parsed in the page: ${Date.now() - started} ms in all, longest task ${Math.round(longest)} ms`);
    expect(await dialog.locator('.import-preview tbody tr').count()).toBe(10);
  }, 180_000);

  it('imports a 90 MB file of awkward cells, every row as written, and prints the longest task of the page', async () => {
    const { page } = world;
    const { dialog, file } = await openImport(page, awkwardTable, 'awkward');
    const path = join(scratch.path, 'awkward.csv');
    const { rows, expected } = writeAwkwardCsv(path, 90 * megabyte);
    await chooseFile(dialog, path);
    await dialog.getByRole('combobox', { name: 'Table column for flag' }).waitFor({ timeout: 120_000 });

    const tasks = await watchLongTasks(page);
    const started = Date.now();
    await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    const success = dialog.getByTestId('import-success');
    await success.waitFor({ timeout: 150_000 });
    // Printed only: how long the page's tasks get depends on the machine's load (the bench measures it).
    const { longest, over300 } = await tasks.seen();
    console.log(over300);
    console.log(`90 MB CSV imported: ${Date.now() - started} ms in all, longest task of the page ${Math.round(longest)} ms`);
    expect(await success.textContent()).toBe(`${rows.toLocaleString()} rows imported into main.awkward`);

    const stored = execFileSync('sqlite3', ['-separator', '\x1f', '-newline', '\x1e', '-nullvalue', '<NULL>', file, 'SELECT * FROM awkward ORDER BY id'], {
      encoding: 'utf8',
      maxBuffer: 1 << 30,
    }).split('\x1e');
    expect(stored.pop()).toBe('');
    const wanted = expected.split('\x1e');
    expect(stored.length).toBe(wanted.length);
    const firstDifferent = stored.findIndex((line, at) => line !== wanted[at]);
    expect(firstDifferent < 0 ? null : [stored[firstDifferent], wanted[firstDifferent]]).toBeNull();
  }, 300_000);
});

/** A 10-column CSV of exactly `size` bytes: a header row, then rows of short texts and numbers. */
function writeExactCsv(path: string, size: number): void {
  const header = 'c0,c1,c2,c3,c4,c5,c6,c7,c8,c9\n';
  const rowOf = (n: number) => `${n},name ${n},"quoted, ${n}",${n * 3},x,y,z,${n % 7},true,end\n`;
  const pieces: string[] = [header];
  let length = header.length;
  for (let n = 0; length < size - 200; n += 1) {
    const line = rowOf(n);
    pieces.push(line);
    length += line.length;
  }
  pieces.push(`last,${'p'.repeat(size - length - 'last,\n'.length)}\n`);
  writeFileSync(path, pieces.join(''));
}

describe('importing a workbook', () => {
  it('offers both sheets, warns about the error cell, shows inferred types and imports the chosen sheet', async () => {
    const { page } = world;
    const { dialog, file } = await openImport(page, 'CREATE TABLE stock (item TEXT, qty INTEGER, ok INTEGER);', 'stock');
    const path = join(scratch.path, 'stock.xlsx');
    writeTwoSheetWorkbook(path);
    await chooseFile(dialog, path);
    const sheet = dialog.getByRole('combobox', { name: 'Sheet' });
    await sheet.waitFor();
    expect(await sheet.locator('option').allTextContents()).toEqual(['Summary', 'Stock']);
    await sheet.selectOption('Stock');
    await dialog.getByRole('combobox', { name: 'Table column for qty' }).waitFor();
    expect(await dialog.getByTestId('import-error-cells').textContent()).toBe('1 cell contains an Excel error and will be imported as NULL: B3: #DIV/0!');
    expect(await dialog.locator('.import-type-badge').allTextContents()).toEqual(['string', 'number', 'bool']);
    expect(await dialog.getByText('2 data rows').count()).toBe(1);
    await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    await dialog.getByTestId('import-success').waitFor();
    expect(sqlite(file, 'SELECT item, qty, ok FROM stock ORDER BY item')).toBe('apple|3|1\npear||0\n');
  });
});

/**
 * A two-sheet .xlsx written part by part with Python's zipfile (openpyxl is not installed here):
 * "Summary" with one text cell, "Stock" with a header row, a number column holding one #DIV/0!
 * error cell and a boolean column.
 */
function writeTwoSheetWorkbook(path: string): void {
  const script = String.raw`
import sys, zipfile
parts = {
 '[Content_Types].xml': '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
 '_rels/.rels': '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
 'xl/workbook.xml': '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Summary" sheetId="1" r:id="rId1"/><sheet name="Stock" sheetId="2" r:id="rId2"/></sheets></workbook>',
 'xl/_rels/workbook.xml.rels': '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/></Relationships>',
 'xl/worksheets/sheet1.xml': '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>overview</t></is></c></row></sheetData></worksheet>',
 'xl/worksheets/sheet2.xml': '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
   '<row r="1"><c r="A1" t="inlineStr"><is><t>item</t></is></c><c r="B1" t="inlineStr"><is><t>qty</t></is></c><c r="C1" t="inlineStr"><is><t>ok</t></is></c></row>'
   '<row r="2"><c r="A2" t="inlineStr"><is><t>apple</t></is></c><c r="B2"><v>3</v></c><c r="C2" t="b"><v>1</v></c></row>'
   '<row r="3"><c r="A3" t="inlineStr"><is><t>pear</t></is></c><c r="B3" t="e"><v>#DIV/0!</v></c><c r="C3" t="b"><v>0</v></c></row>'
   '</sheetData></worksheet>',
}
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as book:
    for name, text in parts.items():
        book.writestr(name, text)
`;
  execFileSync('python3', ['-c', script, path]);
}
