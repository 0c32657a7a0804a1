// What the import suite and the import bench share: opening the import dialog on a SQLite table as a
// user would, the page's long tasks watched meanwhile, and the CSV of awkward cells with the rows a
// reader must find in it. Invariant: the awkward file and its expected rows come from the same loop,
// so they cannot drift apart.
import { writeFileSync } from 'node:fs';
import type { Locator, Page } from 'playwright-core';
import { sqliteConnectionRecord } from '../fixtures/connectionRecord';
import type { BrowserSuite } from './harness';
import { startPage } from './pageStores';

/** The table the awkward CSV's columns map onto by name. */
export const awkwardTable =
  'CREATE TABLE awkward (id INTEGER, said TEXT, lines TEXT, name TEXT, maybe TEXT, pair TEXT, padded TEXT, kept TEXT, n INTEGER, flag TEXT);';

const row = (page: Page, name: string) => page.getByRole('tree', { name: 'Connections' }).getByRole('treeitem', { name, exact: true });

/** Saves a SQLite connection "Shop" on `file`, starts the page and opens Import Data on its table `table`. */
export async function openImportDialog(suite: BrowserSuite, page: Page, file: string, table: string): Promise<Locator> {
  await suite.invoke('save_connection', { config: sqliteConnectionRecord('shop', 'Shop', { database: file }) });
  await startPage(page);
  page.setDefaultTimeout(20_000);
  await row(page, 'Shop').dblclick();
  await row(page, 'Tables').click();
  await row(page, table).click({ button: 'right' });
  await page
    .getByRole('menu', { name: `${table} actions` })
    .getByRole('menuitem', { name: 'Import Data', exact: true })
    .click();
  const dialog = page.getByRole('dialog', { name: 'Import Data' });
  await dialog.waitFor();
  return dialog;
}

export const chooseFile = (dialog: Locator, path: string) => dialog.getByLabel('Source file').setInputFiles(path);

/** Records the page's long tasks from now on: the longest, and each over 300 ms as start+duration. */
export async function watchLongTasks(page: Page): Promise<{ seen(): Promise<{ longest: number; over300: string }> }> {
  await page.evaluate(() => {
    const w = window as unknown as { __longest: number; __tasks: string[] };
    w.__longest = 0;
    w.__tasks = [];
    const origin = performance.now();
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        w.__longest = Math.max(w.__longest, entry.duration);
        if (entry.duration > 300) w.__tasks.push(`${Math.round(entry.startTime - origin)}+${Math.round(entry.duration)}`);
      }
    }).observe({ type: 'longtask', buffered: false });
  });
  return {
    seen: () =>
      page.evaluate(() => {
        const w = window as unknown as { __longest: number; __tasks: string[] };
        return { longest: w.__longest, over300: w.__tasks.join(' ') };
      }),
  };
}

/**
 * A CSV of about `size` bytes whose cells hold what the format makes awkward (doubled quotes, line
 * breaks and delimiters inside quotes, spaces around and inside values, the word null, empty cells,
 * text outside the Basic Multilingual Plane), and the rows a reader must find in it, as sqlite3
 * prints them: fields joined by U+001F, rows by U+001E, NULL as <NULL>.
 */
export function writeAwkwardCsv(path: string, size: number): { rows: number; expected: string } {
  const header = 'id,said,lines,name,maybe,pair,padded,kept,n,flag\n';
  const pieces: string[] = [header];
  const expected: string[] = [];
  let length = header.length;
  for (let n = 1; length < size; n += 1) {
    const maybe = n % 7 === 0 ? 'NULL' : n % 5 === 0 ? '' : `v${n}`;
    const lineBreak = n % 2 === 0 ? '\r\n' : '\n';
    const fields = [
      String(n),
      `"He said ""hi"" #${n}"`,
      `"line one${lineBreak}line two ${n}"`,
      `Zoë 日本 😀 ${n}`,
      maybe,
      `"a, b ${n}"`,
      `  padded ${n}  `,
      `"  kept ${n}  "`,
      String(n * 3),
      n % 2 === 0 ? 'true' : 'false',
    ];
    const line = `${fields.join(',')}\n`;
    pieces.push(line);
    length += Buffer.byteLength(line);
    expected.push(
      [
        n,
        `He said "hi" #${n}`,
        `line one${lineBreak}line two ${n}`,
        `Zoë 日本 😀 ${n}`,
        maybe === '' || maybe === 'NULL' ? '<NULL>' : maybe,
        `a, b ${n}`,
        `padded ${n}`,
        `  kept ${n}  `,
        n * 3,
        n % 2 === 0 ? 'true' : 'false',
      ].join('\x1f'),
    );
  }
  writeFileSync(path, pieces.join(''));
  return { rows: expected.length, expected: expected.join('\x1e') };
}
