// Bench: a 90 MB CSV of awkward cells imported through the import dialog into a SQLite table, printed
// per run and as medians: the import in the page (from the Import click to the success text, on the
// page's clock) and the page's longest task meanwhile, against its goal of about 200 ms. It asserts
// nothing and is not part of the browser suite. Run it against a Release build of the test host on a
// quiet machine (built as resultFirstRows.bench.ts says):
//   cd web && MORVEX_TEST_HOST=$PWD/../build-release/tests/host/morvex-test-host npm run bench:browser -- importLongTask
// MORVEX_BENCH_RUNS sets the number of measured runs (default 3). Each run imports into a database of
// its own; after it `sqlite3` loads the same file with `.import --csv` into a table of the same shape
// in a scratch database, the peer, and the last lines give the import's median against that peer's.
import { execFileSync, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, it } from 'vitest';
import { writeSqliteFile } from '../../fixtures/explorerCatalog';
import { startBrowserSuite, type BrowserSuite } from '../harness';
import { awkwardTable, chooseFile, openImportDialog, watchLongTasks, writeAwkwardCsv } from '../importFixtures';

const runs = Number(process.env.MORVEX_BENCH_RUNS ?? 3);
const goalMs = 200;

/** What one run measured, in ms. */
interface ImportRun {
  inPage: number;
  longestTask: number;
  /** The tasks over 300 ms, each as start+duration in ms after the watch began, just before the click. */
  over300: string;
  sqlite3: number;
}

declare global {
  interface Window {
    __benchImport?: { clicked?: number; shown?: number };
  }
}

async function importInPage(suite: BrowserSuite, page: Page, database: string, csv: string): Promise<Omit<ImportRun, 'sqlite3'>> {
  const dialog = await openImportDialog(suite, page, database, 'awkward');
  await chooseFile(dialog, csv);
  await dialog.getByRole('combobox', { name: 'Table column for flag' }).waitFor({ timeout: 120_000 });
  const tasks = await watchLongTasks(page);
  await page.evaluate(() => {
    const marks: { clicked?: number; shown?: number } = {};
    window.__benchImport = marks;
    document.addEventListener('click', () => (marks.clicked = performance.now()), { capture: true, once: true });
    const observer = new MutationObserver(() => {
      if (!document.querySelector('[data-testid="import-success"]')) return;
      observer.disconnect();
      marks.shown = performance.now();
    });
    observer.observe(document.body, { childList: true, subtree: true });
  });
  await dialog.getByRole('button', { name: 'Import', exact: true }).click();
  await dialog.getByTestId('import-success').waitFor({ timeout: 600_000 });
  const { longest, over300 } = await tasks.seen();
  const { clicked, shown } = await page.evaluate(() => window.__benchImport!);
  return { inPage: shown! - clicked!, longestTask: longest, over300 };
}

/** The peer: the engine's own client loading the same file into a fresh table of the same shape (ms). */
function sqliteImportMs(database: string, csv: string): number {
  execFileSync('sqlite3', [database, awkwardTable]);
  const started = performance.now();
  const run = spawnSync('sqlite3', [database], { input: `.import --csv --skip 1 "${csv}" awkward\n`, stdio: ['pipe', 'ignore', 'inherit'] });
  if (run.status !== 0) throw new Error(`sqlite3 .import ended with ${run.status ?? run.signal}`);
  return performance.now() - started;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

let suite: BrowserSuite;
beforeAll(async () => {
  suite = await startBrowserSuite();
}, 60_000);
// The file and the databases go in the suite's home, which stop() removes.
afterAll(() => suite?.stop());

it('imports a 90 MB CSV of awkward cells into SQLite through the dialog', { timeout: (runs + 1) * 600_000 }, async () => {
  const csv = join(suite.home, 'awkward.csv');
  const { rows } = writeAwkwardCsv(csv, 90 * 1024 * 1024);
  const measured: ImportRun[] = [];
  for (let run = 0; run < runs; run += 1) {
    await suite.reset();
    const page = await suite.newPage();
    await page.setViewportSize({ width: 1200, height: 900 });
    const inThePage = await importInPage(suite, page, writeSqliteFile(suite.home, `import-${run}.db`, awkwardTable), csv);
    await page.context().close();
    measured.push({ ...inThePage, sqlite3: sqliteImportMs(join(suite.home, `peer-${run}.db`), csv) });
  }

  const line = (name: string, values: number[], note = '') =>
    `  ${name.padEnd(36)} ${median(values).toFixed(0).padStart(6)}   ${values.map((ms) => ms.toFixed(0)).join(' ')}${note}`;
  const inPage = measured.map((run) => run.inPage);
  const longestTasks = measured.map((run) => run.longestTask);
  const peer = measured.map((run) => run.sqlite3);
  const longest = median(longestTasks);
  const lines = [
    `90 MB CSV of awkward cells, ${rows.toLocaleString('en')} rows, ${runs} runs (ms; median, then each run)`,
    line('import in the page (click → success)', inPage),
    line('longest task of the page', longestTasks, `   (goal: about ${goalMs} ms)`),
    line('sqlite3 .import --csv', peer),
    ...measured.map((run, at) => `  run ${at + 1}: tasks over 300 ms (start+duration): ${run.over300 || 'none'}`),
    `  import / sqlite3 .import: ${(median(inPage) / median(peer)).toFixed(2)}`,
    `  longest task / goal of about ${goalMs} ms: ${(longest / goalMs).toFixed(2)} (${longest <= goalMs ? 'within' : 'over'} the goal)`,
  ];
  console.log(lines.join('\n'));
});
