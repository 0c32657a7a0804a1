// The harness itself: the built page boots under its policy, and the injected shell carries
// commands, events, dialog answers and window calls between the page and the test host.
import { describe, expect, it } from 'vitest';
import { useBrowserSuite } from './harness';

const world = useBrowserSuite();

describe('browser harness', () => {
  it('boots the built page with its theme set and no policy violation', async () => {
    const violations: string[] = [];
    world.page.on('console', (message) => {
      if (message.type() === 'error') violations.push(message.text());
    });
    await world.page.goto('/');
    await world.page.waitForSelector('.app-root', { state: 'attached' });
    expect(await world.page.evaluate(() => document.documentElement.dataset.theme)).toBeTruthy();
    expect(violations).toEqual([]);
    // The root asks the shell to show the window once it has laid out.
    await expect
      .poll(async () => ((await world.suite.control('/test/shell-calls')) as { operation: string }[]).map((c) => c.operation))
      .toContain('window.show');
  });

  it('round-trips a command, its answer and its error text', async () => {
    await world.page.goto('/');
    const results = await world.page.evaluate(async () => {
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
    await world.page.goto('/');
    await world.page.evaluate(async () => {
      const received: unknown[] = [];
      (window as unknown as { received: unknown[] }).received = received;
      await window.__MORVEX_SHELL__!.events.listen('dump-restore-log', (event) => received.push(event));
    });
    const line = 'quote " backslash \\ newline \n </script>';
    await world.suite.control('/test/events/dump-restore-log', line);
    await world.page.waitForFunction(() => (window as unknown as { received: unknown[] }).received.length > 0);
    expect(await world.page.evaluate(() => (window as unknown as { received: unknown[] }).received)).toEqual([{ event: 'dump-restore-log', payload: line }]);
  });

  it('answers file dialogs from the script and records every shell call', async () => {
    await world.suite.control('/test/dialog-answers', ['/tmp/backup.sql', null]);
    await world.page.goto('/');
    const answers = await world.page.evaluate(async () => {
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
    const calls = (await world.suite.control('/test/shell-calls')) as { operation: string }[];
    expect(calls.map((call) => call.operation)).toEqual(expect.arrayContaining(['dialog.save', 'dialog.open', 'dialog.open', 'window.toggleMaximize']));
    expect(calls.find((call) => call.operation === 'dialog.save')).toEqual({
      operation: 'dialog.save',
      args: { title: 'Save backup', defaultPath: 'backup.sql' },
    });
  });
});
