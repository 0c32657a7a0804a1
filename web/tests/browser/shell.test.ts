// The harness itself: the built page boots under its policy, and the injected shell carries
// commands, events, dialog answers and window calls between the page and the test host.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startBrowserSuite, type BrowserSuite } from './harness';

let suite: BrowserSuite;
let page: Page;

beforeAll(async () => {
  suite = await startBrowserSuite();
});
afterAll(async () => {
  await suite?.stop();
});
beforeEach(async () => {
  await suite.control('/test/reset');
  page = await suite.newPage();
});

describe('browser harness', () => {
  it('boots the built page with its theme set and no policy violation', async () => {
    const violations: string[] = [];
    page.on('console', (message) => {
      if (message.type() === 'error') violations.push(message.text());
    });
    await page.goto('/');
    await page.waitForSelector('.app-root', { state: 'attached' });
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBeTruthy();
    expect(violations).toEqual([]);
    // The root asks the shell to show the window once it has laid out.
    await expect
      .poll(async () => ((await suite.control('/test/shell-calls')) as { operation: string }[]).map((c) => c.operation))
      .toContain('window.show');
  });

  it('round-trips a command, its answer and its error text', async () => {
    await page.goto('/');
    const results = await page.evaluate(async () => {
      const shell = window.__MORVEX_SHELL__!;
      const usage = (await shell.invoke('get_app_resource_usage', {})) as Record<string, unknown>;
      const failure = await shell.invoke('list_databases', { connectionId: 'nobody' }).catch((text) => text);
      const unknown = await shell.invoke('no_such_command', {}).catch((text) => text);
      return { keys: Object.keys(usage), failure, unknown };
    });
    expect(results).toEqual({
      keys: ['memory_mb', 'cpu_percent'],
      failure: "Connection 'nobody' not found",
      unknown: 'Command no_such_command not found',
    });
  });

  it('delivers a backend event to a listener with its payload', async () => {
    await page.goto('/');
    await page.evaluate(async () => {
      const received: unknown[] = [];
      (window as unknown as { received: unknown[] }).received = received;
      await window.__MORVEX_SHELL__!.events.listen('dump-restore-log', (event) => received.push(event));
    });
    const line = 'quote " backslash \\ newline \n </script>';
    await suite.control('/test/events/dump-restore-log', line);
    await page.waitForFunction(() => (window as unknown as { received: unknown[] }).received.length > 0);
    expect(await page.evaluate(() => (window as unknown as { received: unknown[] }).received)).toEqual([
      { event: 'dump-restore-log', payload: line },
    ]);
  });

  it('answers file dialogs from the script and records every shell call', async () => {
    await suite.control('/test/dialog-answers', ['/tmp/backup.sql', null]);
    await page.goto('/');
    const answers = await page.evaluate(async () => {
      const shell = window.__MORVEX_SHELL__!;
      const saved = await shell.dialog.save({ title: 'Save backup', defaultPath: 'backup.sql' });
      const cancelled = await shell.dialog.open({ title: 'Open' });
      const unscripted = await shell.dialog.open({}).catch((text) => text);
      await shell.window.toggleMaximize();
      return { saved, cancelled, unscripted, maximized: await shell.window.isMaximized() };
    });
    expect(answers).toEqual({
      saved: '/tmp/backup.sql',
      cancelled: null,
      unscripted: 'No dialog answer was queued for dialog.open',
      maximized: true,
    });
    const calls = (await suite.control('/test/shell-calls')) as { operation: string }[];
    expect(calls.map((call) => call.operation)).toEqual(
      expect.arrayContaining(['dialog.save', 'dialog.open', 'dialog.open', 'window.toggleMaximize']),
    );
    expect(calls.find((call) => call.operation === 'dialog.save')).toEqual({
      operation: 'dialog.save',
      args: { title: 'Save backup', defaultPath: 'backup.sql' },
    });
  });
});
