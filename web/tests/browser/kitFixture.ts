// Bench pages for browser suites (the kit and others beside it): built once per suite with Vite into
// a scratch directory, served under /{folder}/ on the test host's origin with its page policy.
// Invariant: the bench never reaches the host or the shipped build; it lives only in the browser
// context that asked for it, so the interface the host serves stays exactly the window's.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { openWithStorage } from './pageStorage';

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
};

export interface KitBench {
  /** Routes the bench's path of this page to the bench, then opens it with these local-storage entries. */
  open(page: Page, stored?: Record<string, string>): Promise<void>;
  remove(): Promise<void>;
}

export function buildKitBench(origin: string): Promise<KitBench> {
  return buildBench(origin, 'kit', '__kit');
}

/** The bench in tests/browser/{folder}, ready once its page has set `window[readyGlobal]`. */
export async function buildBench(origin: string, folder: string, readyGlobal: string): Promise<KitBench> {
  const benchRoot = resolve(__dirname, folder);
  const outDir = await mkdtemp(join(tmpdir(), `morvex-${folder}-`));
  // The runner sets NODE_ENV to "test"; the bench gets the production React the page ships with,
  // and the React plugin picks its JSX runtime from NODE_ENV when it starts.
  const runnerEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await build({
      configFile: false,
      root: benchRoot,
      base: `/${folder}/`,
      logLevel: 'warn',
      mode: 'production',
      plugins: [react()],
      build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 6000 },
      // As in the page's own build: a bench that carries the code editor starts its worker as a module.
      worker: { format: 'es' },
    });
  } finally {
    process.env.NODE_ENV = runnerEnv;
  }
  // The policy the host puts on its own start page, so the bench runs under the window's rules.
  const policy = (await fetch(origin + '/')).headers.get('content-security-policy');
  if (!policy) throw new Error('the test host served its start page without a content-security policy');
  return {
    async open(page, stored = {}) {
      await page.route(`${origin}/${folder}/**`, async (route) => {
        const path = new URL(route.request().url()).pathname.slice(`/${folder}/`.length) || 'index.html';
        const file = resolve(outDir, path);
        if (!file.startsWith(outDir + '/')) return route.fulfill({ status: 404, body: 'Not found' });
        const body = await readFile(file).catch(() => null);
        if (body === null) return route.fulfill({ status: 404, body: 'Not found' });
        const contentType = contentTypes[extname(file)] ?? 'application/octet-stream';
        const headers: Record<string, string> = { 'Content-Type': contentType };
        if (extname(file) === '.html') headers['Content-Security-Policy'] = policy;
        return route.fulfill({ status: 200, headers, body });
      });
      await openWithStorage(page, `/${folder}/`, stored);
      await page.waitForFunction((name) => name in window, readyGlobal);
    },
    remove: () => rm(outDir, { recursive: true, force: true }),
  };
}
