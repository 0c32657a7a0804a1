// One browser suite's world: the test host (real dispatcher, built interface) on a free loopback
// port with a home directory of its own, and one headless Debian chromium, each test on a fresh
// context with the test shell and the stores hook injected. Invariant: the suite never downloads a
// browser, never touches the user's own data directory, and leaves no process or directory behind
// (stop() ends both and removes the home).
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { installStoresHook } from './storesHook';
import { installTestShell } from './testShell';

const chromiumPath = '/usr/bin/chromium';
const chromiumArgs = ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'];
// The host of the ASan build that `./dev test` makes; another build is named by MORVEX_TEST_HOST.
const defaultHostPath = resolve(__dirname, '../../../build-test/tests/host/morvex-test-host');

export interface BrowserSuite {
  /** The host's origin, "http://127.0.0.1:<port>". */
  origin: string;
  /** The host's HOME, a directory of the suite's own: the data directory is its ".morvex". */
  home: string;
  /** A new page in a context of its own (fresh storage), the test shell in place, not yet navigated. */
  newPage(): Promise<Page>;
  /** A POST to one of the host's test controls ("/test/..."), answering the decoded JSON. */
  control(path: string, body?: unknown): Promise<unknown>;
  /** The shell calls the page made since the last reset, in order. */
  shellCalls(): Promise<ShellCall[]>;
  /** The names of the bridge commands the host received since the last reset, in arrival order. */
  receivedCommands(): Promise<string[]>;
  /** A backend command through the host's bridge, as the page sends it; rejects with the error text. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Between two tests: forgets the shell's calls and answers and the received commands, closes and deletes every saved connection. */
  reset(): Promise<void>;
  stop(): Promise<void>;
}

/** One call of the page's shell object as the host recorded it ("window.show", "dialog.open", ...). */
export interface ShellCall {
  operation: string;
  args: unknown;
}

// `home` becomes the host's HOME, so its data directory (saved connections, host keys) is the suite's.
function startHost(home: string): Promise<{ host: ChildProcess; port: number }> {
  const path = process.env.MORVEX_TEST_HOST ?? defaultHostPath;
  if (!existsSync(path)) throw new Error(`no test host at ${path}: build the morvex-test-host target first`);
  const host = spawn(path, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, HOME: home } });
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
  return child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((done) => child.once('exit', () => done()));
}

export async function startBrowserSuite(): Promise<BrowserSuite> {
  const home = mkdtempSync(join(tmpdir(), 'morvex-browser-home-'));
  const removeHome = () => rmSync(home, { recursive: true, force: true });
  let host: ChildProcess;
  let port: number;
  try {
    ({ host, port } = await startHost(home));
  } catch (failure) {
    removeHome();
    throw failure;
  }
  let browser: Browser;
  try {
    // launch() gives the browser a fresh temporary profile and removes it on close.
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
  } catch (failure) {
    host.kill('SIGTERM');
    await ended(host);
    removeHome();
    throw failure;
  }
  const origin = `http://127.0.0.1:${port}`;
  const post = async (path: string, body: string | undefined, contentType?: string) => {
    const response = await fetch(origin + path, {
      method: 'POST',
      headers: contentType ? { 'Content-Type': contentType } : {},
      body,
    });
    return { ok: response.ok, status: response.status, text: await response.text() };
  };
  const suite: BrowserSuite = {
    origin,
    home,
    async newPage() {
      const context = await browser.newContext({ baseURL: origin });
      await context.addInitScript(installTestShell);
      await context.addInitScript(installStoresHook);
      return context.newPage();
    },
    async control(path, body) {
      const reply = await post(path, body === undefined ? undefined : JSON.stringify(body));
      if (!reply.ok) throw new Error(`${path}: ${reply.status} ${reply.text}`);
      return JSON.parse(reply.text);
    },
    async shellCalls() {
      return (await suite.control('/test/shell-calls')) as ShellCall[];
    },
    async receivedCommands() {
      return (await suite.control('/test/commands')) as string[];
    },
    async invoke(command, args = {}) {
      const reply = await post('/ipc/' + encodeURIComponent(command), JSON.stringify(args), 'application/json');
      if (!reply.ok) throw reply.text;
      return JSON.parse(reply.text);
    },
    async reset() {
      await suite.control('/test/reset');
      const saved = (await suite.invoke('load_connections')) as { id: string }[];
      for (const { id } of saved) {
        await suite.invoke('disconnect', { connectionId: id });
        await suite.invoke('delete_connection', { connectionId: id });
      }
    },
    async stop() {
      await browser.close();
      host.kill('SIGTERM');
      await ended(host);
      removeHome();
    },
  };
  return suite;
}

export interface SuiteWorld {
  suite: BrowserSuite;
  /** The current test's page, on a host whose scripted answers and recorded calls were reset. */
  page: Page;
}

/**
 * Registers a suite file's hooks: one host and browser for the file, and before each test a reset
 * host and a fresh page (of the given size), whose context closes after the test so that nothing of
 * it keeps calling the host. The returned object is filled in as the hooks run.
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
    await world.suite.reset();
    world.page = await world.suite.newPage();
    if (viewport) await world.page.setViewportSize(viewport);
  });
  afterEach(async () => {
    await world.page?.context().close();
  });
  return world;
}
