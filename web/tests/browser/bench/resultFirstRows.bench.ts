// Bench: a 50,000 × 10 SQLite result in the query console, from Ctrl+Enter to its first rows painted,
// printed part by part (median over several runs, each run's figures too). It asserts nothing and is
// not part of the browser suite. Run it against a Release build of the test host on a quiet machine:
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=OFF
//   ninja -C build-release morvex-test-host
//   cd web && MORVEX_TEST_HOST=$PWD/../build-release/tests/host/morvex-test-host npm run bench:browser
// MORVEX_BENCH_RUNS sets the number of measured runs (default 7); MORVEX_BENCH_PROFILE=file.cpuprofile
// adds one run under the page's profiler and writes its profile (open it in Chromium's devtools). The parts, in ms after the key press:
// sent (the request leaves), received (the answer's last byte), textRead and parsed (the test shell's
// JSON decoding of the answer starts and ends), rows in DOM (the grid has drawn its first row's cells), painted (the frame
// after that), and after the paint the longest task of the next two seconds (work put off). After
// each run `sqlite3 -json` prints the same rows into a pipe; the last line is painted's median
// against that peer's.
import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, it } from 'vitest';
import { sqliteConnectionRecord } from '../../fixtures/connectionRecord';
import { startBrowserSuite, type BrowserSuite } from '../harness';
import { openTabs, startPage, tabRecord } from '../pageStores';

const rows = 50_000;
const runs = Number(process.env.MORVEX_BENCH_RUNS ?? 7);

// Ten columns of the usual kinds: integers, reals, short and longer texts, dates and NULLs.
const tableScript = `
  CREATE TABLE big (id INTEGER PRIMARY KEY, name TEXT, amount REAL, qty INTEGER, created TEXT,
                    note TEXT, flag INTEGER, code TEXT, price REAL, comment TEXT);
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows})
  INSERT INTO big SELECT i, 'customer name number ' || i || ' of the bench table', i * 1.25, i % 97,
    date('2026-01-01', '+' || (i % 365) || ' days') || ' 12:34:56.789', CASE WHEN i % 3 = 0 THEN NULL ELSE
    'a note of a few words on row ' || i || ' that some rows lack' END, i % 2, printf('CODE-%08d-%s', i, hex(randomblob(8))),
    round(i * 0.37, 2), 'a longer comment text of some length for row ' || i || ', to make each row of the answer about as ' ||
    'wide as the rows of a real table of ten columns, with addresses, descriptions and the like in it' FROM n;`;

/** What the page recorded of one run, in ms on the page's clock. */
interface RunMarks {
  pressed: number;
  sent: number;
  received: number;
  textRead: number;
  parsed: number;
  inDom: number;
  painted: number;
  answerBytes: number;
  longestTaskAfterPaint: number;
}

declare global {
  interface Window {
    __benchParse?: { start: number; end: number };
    __benchLongTasks?: { start: number; duration: number }[];
  }
}

// Installed before the page's scripts: notes when the test shell's decoding of a large answer
// (an execution's) starts and ends, and every long task.
function installProbe(): void {
  const parse = JSON.parse;
  JSON.parse = function timedParse(text: string, reviver?: Parameters<typeof JSON.parse>[1]) {
    const start = performance.now();
    const value = parse(text, reviver);
    if (text.length > 1_000_000) window.__benchParse = { start, end: performance.now() };
    return value;
  };
  window.__benchLongTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__benchLongTasks!.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: 'longtask' });
  performance.setResourceTimingBufferSize(100_000);
}

async function measuredRun(page: Page, order: 'ASC' | 'DESC'): Promise<RunMarks> {
  const firstId = order === 'ASC' ? '1' : String(rows);
  await page.locator('.query-editor-zoom textarea').focus();
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(`SELECT * FROM big ORDER BY id ${order}`);
  await page.evaluate((firstId) => {
    const marks: Record<string, number> = {};
    (window as unknown as { __benchMarks: Record<string, number> }).__benchMarks = marks;
    window.__benchParse = undefined;
    performance.clearResourceTimings();
    document.addEventListener('keydown', () => (marks.pressed = performance.now()), { capture: true, once: true });
    const cell = () => document.querySelector('.result-grid-body .ag-row[row-index="0"] [col-id="c0"]');
    const observer = new MutationObserver(() => {
      if (cell()?.textContent !== firstId) return;
      observer.disconnect();
      marks.inDom = performance.now();
      // A frame callback runs before that frame is drawn; a task queued from it runs after.
      requestAnimationFrame(() => setTimeout(() => (marks.painted = performance.now()), 0));
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  }, firstId);
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => (window as unknown as { __benchMarks: { painted?: number } }).__benchMarks.painted !== undefined, undefined, {
    timeout: 30_000,
  });
  await page.waitForTimeout(2000);
  return page.evaluate(() => {
    const marks = (window as unknown as { __benchMarks: Record<string, number> }).__benchMarks;
    const answer = performance
      .getEntriesByType('resource')
      .filter((entry) => entry.name.endsWith('/ipc/execute_query'))
      .at(-1) as PerformanceResourceTiming;
    const after = (window.__benchLongTasks ?? []).filter((task) => task.start >= marks.painted).map((task) => task.duration);
    return {
      pressed: marks.pressed,
      sent: answer.requestStart || answer.startTime,
      received: answer.responseEnd,
      textRead: window.__benchParse?.start ?? NaN,
      parsed: window.__benchParse?.end ?? NaN,
      inDom: marks.inDom,
      painted: marks.painted,
      answerBytes: answer.decodedBodySize,
      longestTaskAfterPaint: Math.max(0, ...after),
    };
  });
}

/** The peer: the engine's own client printing the same rows as JSON, read to the end (ms). */
function sqliteJsonMs(file: string, order: 'ASC' | 'DESC'): number {
  const started = performance.now();
  const run = spawnSync('sqlite3', ['-json', file, `SELECT * FROM big ORDER BY id ${order}`], { stdio: ['ignore', 'pipe', 'inherit'], maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`sqlite3 -json ended with ${run.status ?? run.signal}`);
  return performance.now() - started;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

let suite: BrowserSuite;
let scratch: string;
beforeAll(async () => {
  suite = await startBrowserSuite();
  scratch = mkdtempSync(join(tmpdir(), 'morvex-bench-'));
}, 60_000);
afterAll(async () => {
  await suite?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

it(`shows a ${rows.toLocaleString('en')} × 10 result's first rows after Ctrl+Enter`, { timeout: 600_000 }, async () => {
  const file = join(scratch, 'big.db');
  execFileSync('sqlite3', [file, tableScript]);
  const config = sqliteConnectionRecord('bench', 'Bench', { database: file });
  await suite.invoke('save_connection', { config });
  const page = await suite.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.context().addInitScript(installProbe);
  await startPage(page);
  await page.evaluate((config) => window.__morvexStores!.connectionStore.getState().connectTo(config), config);
  await openTabs(page, [tabRecord('q1', 'Query - bench', { type: 'query', connectionId: 'bench', database: 'main', schema: '' })]);
  await page.locator('.query-editor-zoom textarea').waitFor();

  // The first run loads the grid's code and warms the engine; it is not counted.
  await measuredRun(page, 'DESC');
  const measured: RunMarks[] = [];
  const peer: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    const order = run % 2 === 0 ? 'ASC' : 'DESC';
    measured.push(await measuredRun(page, order));
    peer.push(sqliteJsonMs(file, order));
  }
  const profileTo = process.env.MORVEX_BENCH_PROFILE;
  if (profileTo) {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
    await measuredRun(page, 'ASC');
    const { profile } = await cdp.send('Profiler.stop');
    writeFileSync(profileTo, JSON.stringify(profile));
  }
  const traceTo = process.env.MORVEX_BENCH_TRACE;
  if (traceTo) {
    const cdp = await page.context().newCDPSession(page);
    const events: unknown[] = [];
    cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
    const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.start', {
      traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'blink.user_timing', 'v8.execute'] },
    });
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
    await page.evaluate(() => performance.mark('bench-run'));
    const marks = await measuredRun(page, 'DESC');
    const { profile } = await cdp.send('Profiler.stop');
    await cdp.send('Tracing.end');
    await done;
    writeFileSync(traceTo, JSON.stringify({ traceEvents: events, marks, profile }));
  }

  const parts = measured.map((marks) => ({
    sent: marks.sent - marks.pressed,
    received: marks.received - marks.pressed,
    textRead: marks.textRead - marks.pressed,
    parsed: marks.parsed - marks.pressed,
    inDom: marks.inDom - marks.pressed,
    painted: marks.painted - marks.pressed,
    longestTaskAfterPaint: marks.longestTaskAfterPaint,
  }));
  const names = Object.keys(parts[0]) as (keyof (typeof parts)[0])[];
  const lines = [
    `${rows} rows × 10 columns, answer ${(measured[0].answerBytes / 1e6).toFixed(1)} MB, ${runs} runs (ms after Ctrl+Enter; median, then each run)`,
    ...names.map(
      (name) =>
        `  ${name.padEnd(22)} ${median(parts.map((part) => part[name]))
          .toFixed(0)
          .padStart(5)}   ${parts.map((part) => part[name].toFixed(0)).join(' ')}`,
    ),
    `  in the page (received → painted): ${median(parts.map((part) => part.painted - part.received)).toFixed(0)} ms`,
    `  sqlite3 -json          ${median(peer).toFixed(0).padStart(5)}   ${peer.map((ms) => ms.toFixed(0)).join(' ')}`,
    `  painted / sqlite3 -json: ${(median(parts.map((part) => part.painted)) / median(peer)).toFixed(2)}`,
  ];
  console.log(lines.join('\n'));
  if (process.env.MORVEX_BENCH_OUT) writeFileSync(process.env.MORVEX_BENCH_OUT, JSON.stringify(parts, null, 2) + '\n');
  await page.context().close();
});
