// One browser suite's world: the test host (real dispatcher, built interface) on a free loopback
// port and one headless Debian chromium, each test on a fresh context with the test shell injected.
// Invariant: the suite never downloads a browser and leaves no process behind (stop() ends both).
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { installTestShell } from './testShell';

const chromiumPath = '/usr/bin/chromium';
const chromiumArgs = [
  '--no-sandbox',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];
// The host of the ASan build that `./dev test` makes; another build is named by MORVEX_TEST_HOST.
const defaultHostPath = resolve(__dirname, '../../../build-test/tests/host/morvex-test-host');

export interface BrowserSuite {
  /** The host's origin, "http://127.0.0.1:<port>". */
  origin: string;
  /** A new page in a context of its own (fresh storage), the test shell in place, not yet navigated. */
  newPage(): Promise<Page>;
  /** A POST to one of the host's test controls ("/test/..."), answering the decoded JSON. */
  control(path: string, body?: unknown): Promise<unknown>;
  stop(): Promise<void>;
}

function startHost(): Promise<{ host: ChildProcess; port: number }> {
  const path = process.env.MORVEX_TEST_HOST ?? defaultHostPath;
  if (!existsSync(path)) throw new Error(`no test host at ${path}: build the morvex-test-host target first`);
  const host = spawn(path, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolvePort, reject) => {
    host.once('error', reject);
    host.once('exit', (code) => reject(new Error(`the test host ended with status ${code} before listening`)));
    createInterface({ input: host.stdout! }).on('line', (line) => {
      const match = /^listening on 127\.0\.0\.1:(\d+)$/.exec(line);
      if (match) resolvePort({ host, port: Number(match[1]) });
    });
  });
}

function ended(child: ChildProcess): Promise<void> {
  return child.exitCode !== null || child.signalCode !== null
    ? Promise.resolve()
    : new Promise((done) => child.once('exit', () => done()));
}

export async function startBrowserSuite(): Promise<BrowserSuite> {
  const { host, port } = await startHost();
  let browser: Browser;
  try {
    // launch() gives the browser a fresh temporary profile and removes it on close.
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
  } catch (failure) {
    host.kill('SIGTERM');
    throw failure;
  }
  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    async newPage() {
      const context = await browser.newContext({ baseURL: origin });
      await context.addInitScript(installTestShell);
      return context.newPage();
    },
    async control(path, body) {
      const response = await fetch(origin + path, {
        method: 'POST',
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      if (!response.ok) throw new Error(`${path}: ${response.status} ${text}`);
      return JSON.parse(text);
    },
    async stop() {
      await browser.close();
      host.kill('SIGTERM');
      await ended(host);
    },
  };
}

export interface SuiteWorld {
  suite: BrowserSuite;
  /** The current test's page, on a host whose scripted answers and recorded calls were reset. */
  page: Page;
}

/**
 * Registers a suite file's hooks: one host and browser for the file, and before each test a reset
 * host and a fresh page (of the given size). The returned object is filled in as the hooks run.
 */
export function useBrowserSuite(viewport?: { width: number; height: number }): SuiteWorld {
  const world = {} as SuiteWorld;
  beforeAll(async () => {
    world.suite = await startBrowserSuite();
  });
  afterAll(async () => {
    await world.suite?.stop();
  });
  beforeEach(async () => {
    await world.suite.control('/test/reset');
    world.page = await world.suite.newPage();
    if (viewport) await world.page.setViewportSize(viewport);
  });
  return world;
}
