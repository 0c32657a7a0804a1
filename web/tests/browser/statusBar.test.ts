// The status bar and the page-wide shortcuts in the built page against the real host: the resource
// readings' schedule, counted from the page's own requests with the page's clock held, the
// shortcuts list, the new-query key with and without an open SQLite connection, the theme picker,
// the settings menu, and the bar's place at the bottom of a small or zoomed window.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page, Route } from 'playwright-core';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { connectionRecord } from '../fixtures/connectionRecord';
import { useBrowserSuite } from './harness';
import { openTabs, startPage, tabBar, tabRecord } from './pageStores';

const world = useBrowserSuite({ width: 1000, height: 700 });

const usageCommand = '/ipc/get_app_resource_usage';
const isUsageCall = (url: string) => new URL(url).pathname === usageCommand;

/** Counts the page's resource requests: sent, and settled (answered or failed). */
function watchUsageCalls(page: Page) {
  const counts = { sent: 0, settled: 0 };
  page.on('request', (request) => {
    if (isUsageCall(request.url())) counts.sent += 1;
  });
  const settle = (request: { url(): string }) => {
    if (isUsageCall(request.url())) counts.settled += 1;
  };
  page.on('requestfinished', settle);
  page.on('requestfailed', settle);
  return counts;
}

const readings = () => world.page.evaluate(() => Array.from(document.querySelectorAll('.statusbar-resource'), (item) => item.textContent ?? ''));

/**
 * Stands in for the window being minimized and shown again: headless chromium keeps every page
 * visible, so the page's visibility is overridden and the browser's change event sent.
 */
function setPageHidden(page: Page, hidden: boolean) {
  return page.evaluate((hidden) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

/** Loads the page once with its clock held from the start, so that only the test moves time on. */
async function startWithHeldClock() {
  const start = Date.now();
  await world.page.clock.install({ time: start });
  await world.page.clock.pauseAt(start + 1000);
  const counts = watchUsageCalls(world.page);
  await world.page.goto('/');
  await world.page.waitForSelector('.statusbar');
  return counts;
}

describe('resource readings', () => {
  it('are read at once and every 3 s while the page is shown, and once more when it is shown again', async () => {
    const counts = await startWithHeldClock();
    await expect.poll(() => ({ ...counts })).toEqual({ sent: 1, settled: 1 });
    // The host's own process: some memory in use, the processor use with one decimal.
    await expect.poll(readings).toEqual([expect.stringMatching(/^(?!0\.0 MB)\d+\.\d MB$|^\d+\.\d\d GB$/), expect.stringMatching(/^\d+\.\d%$/)]);

    await world.page.clock.runFor(3000);
    await expect.poll(() => ({ ...counts })).toEqual({ sent: 2, settled: 2 });
    await world.page.clock.runFor(2999);
    expect(counts.sent).toBe(2);
    await world.page.clock.runFor(1);
    await expect.poll(() => ({ ...counts })).toEqual({ sent: 3, settled: 3 });

    await setPageHidden(world.page, true);
    await world.page.clock.runFor(12_000);
    expect(counts.sent).toBe(3);

    await setPageHidden(world.page, false);
    await expect.poll(() => ({ ...counts })).toEqual({ sent: 4, settled: 4 });
    await world.page.clock.runFor(3000);
    await expect.poll(() => counts.sent).toBe(5);
  });

  it('never overlap: ticks that fall due while a read is pending are skipped, not queued', async () => {
    const held: Route[] = [];
    await world.page.route(`**${usageCommand}`, (route) => {
      held.push(route);
    });
    const counts = await startWithHeldClock();
    await expect.poll(() => held.length).toBe(1);

    await world.page.clock.runFor(9000);
    expect(counts.sent).toBe(1);

    await held[0].continue();
    await world.page.unroute(`**${usageCommand}`);
    await expect.poll(() => counts.settled).toBe(1);
    await expect.poll(readings).not.toEqual(['0.0 MB', '0.0%']);
    expect(counts.sent).toBe(1);
    await world.page.clock.runFor(3000);
    await expect.poll(() => ({ ...counts })).toEqual({ sent: 2, settled: 2 });
  });

  it('keep the last values when a read fails', async () => {
    const counts = await startWithHeldClock();
    await expect.poll(() => counts.settled).toBe(1);
    await expect.poll(readings).not.toEqual(['0.0 MB', '0.0%']);
    const shown = await readings();

    await world.page.route(`**${usageCommand}`, (route) => route.abort());
    await world.page.clock.runFor(3000);
    await expect.poll(() => counts.settled).toBe(2);
    expect(await readings()).toEqual(shown);
    // The failure stopped nothing: the next tick reads again.
    await world.page.clock.runFor(3000);
    await expect.poll(() => counts.settled).toBe(3);
  });
});

describe('keyboard shortcuts', () => {
  const shortcutsDialog = () => world.page.getByRole('dialog', { name: 'Keyboard Shortcuts' });

  it('list opens from the bar and with Ctrl+?, and closes with Ctrl+? and Escape', async () => {
    await startPage(world.page);
    await world.page.getByRole('button', { name: 'Keyboard shortcuts' }).click();
    const groups = shortcutsDialog().locator('caption');
    // The dialog is loaded on first use: its groups are read once it has drawn its last one.
    await groups.last().waitFor();
    expect(await groups.allTextContents()).toEqual(['Query editor', 'Tabs', 'Explorer', 'Window']);
    await world.page.keyboard.press('Escape');
    await shortcutsDialog().waitFor({ state: 'detached' });

    await world.page.keyboard.press('Control+?');
    await shortcutsDialog().waitFor();
    await world.page.keyboard.press('Control+?');
    await shortcutsDialog().waitFor({ state: 'detached' });
  });

  describe('new query tab', () => {
    let scratch: string;
    beforeEach(() => {
      scratch = mkdtempSync(join(tmpdir(), 'morvex-statusbar-'));
    });
    afterEach(() => {
      rmSync(scratch, { recursive: true, force: true });
    });

    const toasts = () => world.page.locator('.toast').allTextContents();

    it('without an open connection shows the info toast and opens nothing', async () => {
      await startPage(world.page);
      await world.page.keyboard.press('Control+n');
      await world.page.getByTestId('toast-info').waitFor();
      expect(await toasts()).toEqual(['Connect to a database to open a query tab']);
      expect((await tabBar(world.page)).titles).toEqual([]);
      expect(world.page.context().pages()).toHaveLength(1);
    });

    it('opens on the open SQLite connection, then on the active tab’s database, numbered', async () => {
      const file = join(scratch, 'shop.db');
      execFileSync('sqlite3', [file, 'CREATE TABLE orders (id INTEGER PRIMARY KEY);']);
      const config = connectionRecord('c-file', { name: 'Shop', db_type: 'sqlite', host: '', port: 0, user: '', database: file, color: '#f29111' });
      await startPage(world.page);
      await world.page.evaluate(async (config) => {
        const store = window.__morvexStores!.connectionStore.getState();
        await store.addConnection(config);
        await store.connectTo(config);
      }, config);

      await world.page.keyboard.press('Control+Shift+N');
      await world.page.keyboard.press('Control+n');
      await expect.poll(async () => (await tabBar(world.page)).titles).toEqual([`Query - ${file}`]);

      await openTabs(world.page, [tabRecord('table:orders', 'orders', { connectionId: 'c-file', connectionColor: '#5b8bc5' })]);
      await world.page.keyboard.press('Control+n');
      await world.page.keyboard.press('Control+n');
      await expect
        .poll(() => tabBar(world.page))
        .toEqual({
          titles: [`Query - ${file}`, 'orders', 'Query - main', 'Query 2 - main'],
          active: 'Query 2 - main',
        });
      const opened = await world.page.evaluate(() =>
        window.__morvexStores!.tabStore.getState().tabs.map(({ id, type, connectionId, connectionColor, database, schema }) => ({
          id,
          type,
          connectionId,
          connectionColor,
          database,
          schema,
        })),
      );
      expect(opened.filter((tab) => tab.type === 'query')).toEqual([
        expect.objectContaining({ connectionId: 'c-file', connectionColor: '#f29111', database: file, schema: '' }),
        expect.objectContaining({ connectionId: 'c-file', connectionColor: '#5b8bc5', database: 'main', schema: '' }),
        expect.objectContaining({ connectionId: 'c-file', connectionColor: '#5b8bc5', database: 'main', schema: '' }),
      ]);
      expect(opened[0].id).toMatch(new RegExp(`^@query:c-file:${file.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}:\\d+$`));
      expect(await toasts()).toEqual([]);
      expect(world.page.context().pages()).toHaveLength(1);
    });
  });
});

describe('theme picker', () => {
  const picker = () => world.page.getByRole('button', { name: 'Change theme' });
  const focused = () => world.page.evaluate(() => document.activeElement?.textContent ?? '');

  it('opens on the current theme, wraps between groups, and applies the chosen one', async () => {
    await startPage(world.page, { 'morvex-theme': 'nord' });
    await picker().click();
    expect(await focused()).toBe('Nord');
    await world.page.keyboard.press('Home');
    await world.page.keyboard.press('ArrowUp');
    expect(await focused()).toBe('Solarized Light');
    await world.page.keyboard.press('ArrowDown');
    expect(await focused()).toBe('Default Dark');
    await world.page.keyboard.press('ArrowUp');
    await world.page.keyboard.press('Enter');

    await world.page.getByRole('menu', { name: 'Theme' }).waitFor({ state: 'detached' });
    expect(await picker().evaluate((button) => button === document.activeElement)).toBe(true);
    expect(
      await world.page.evaluate(() => ({
        dataTheme: document.documentElement.dataset.theme,
        background: getComputedStyle(document.querySelector('.statusbar')!).backgroundColor,
        stored: localStorage.getItem('morvex-theme'),
      })),
    ).toEqual({ dataTheme: 'light', background: 'rgb(245, 238, 214)', stored: 'solarized-light' });
  });

  it('opens above its button inside the window, and a press elsewhere closes it', async () => {
    await startPage(world.page);
    await picker().click();
    const menu = world.page.getByRole('menu', { name: 'Theme' });
    // The popover scales in as it opens; it is measured once it has settled.
    await menu.evaluate((element) => Promise.all(element.getAnimations().map((animation) => animation.finished)));
    const [button, popover] = await Promise.all([picker().boundingBox(), menu.boundingBox()]);
    expect(popover!.y + popover!.height).toBeLessThanOrEqual(button!.y);
    expect(Math.round(popover!.x + popover!.width)).toBe(Math.round(button!.x + button!.width));
    expect(popover!.y).toBeGreaterThanOrEqual(0);

    await world.page.mouse.click(500, 300);
    await menu.waitFor({ state: 'detached' });
  });

  it('closes on Tab, and the focus moves on to the next control', async () => {
    await startPage(world.page);
    await picker().click();
    await world.page.keyboard.press('Tab');
    await world.page.getByRole('menu', { name: 'Theme' }).waitFor({ state: 'detached' });
    expect(await world.page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Settings');
  });
});

describe('settings menu', () => {
  const gear = () => world.page.getByRole('button', { name: 'Settings', exact: true });
  const gearFocused = () => gear().evaluate((button) => button === document.activeElement);

  it('closes with Escape onto the gear button', async () => {
    await startPage(world.page);
    await gear().click();
    await world.page.getByRole('menu', { name: 'Settings' }).waitFor();
    await world.page.keyboard.press('Escape');
    await world.page.getByRole('menu', { name: 'Settings' }).waitFor({ state: 'detached' });
    expect(await gearFocused()).toBe(true);
  });

  it('opens the preferences and the known hosts, each handing the focus back to the gear', async () => {
    await startPage(world.page);
    await gear().click();
    await world.page.getByTestId('preferences-menu-item').click();
    await world.page.getByRole('dialog', { name: 'Preferences' }).getByRole('button', { name: 'Done' }).click();
    await world.page.getByRole('dialog', { name: 'Preferences' }).waitFor({ state: 'detached' });
    expect(await gearFocused()).toBe(true);

    await gear().click();
    await world.page.getByRole('menuitem', { name: 'SSH known hosts' }).click();
    const knownHosts = world.page.getByRole('dialog', { name: /SSH known hosts/i });
    // The suite's own home has recorded no host keys.
    await knownHosts.getByText('No SSH hosts have been recorded yet.', { exact: false }).waitFor();
    await world.page.keyboard.press('Escape');
    await knownHosts.waitFor({ state: 'detached' });
    expect(await gearFocused()).toBe(true);
  });
});

describe('in a small or zoomed window', () => {
  // Each case leaves the welcome screen less height than its greeting needs.
  const cases = [
    { width: 520, height: 400, zoom: 100 },
    { width: 1000, height: 700, zoom: 200 },
    { width: 400, height: 300, zoom: 110 },
  ];

  it.each(cases)('stays whole at the bottom of a $width by $height window at $zoom %', async ({ width, height, zoom }) => {
    await world.page.setViewportSize({ width, height });
    await startPage(world.page, { 'morvex-zoom': String(zoom) });
    const bar = await world.page.locator('.statusbar').boundingBox();
    expect(Math.round(bar!.y + bar!.height)).toBe(height);
    expect(bar!.height).toBeCloseTo((36 * zoom) / 100, 0);

    await world.page.getByRole('button', { name: 'Settings', exact: true }).click();
    await world.page.getByRole('menu', { name: 'Settings' }).waitFor();
    await world.page.keyboard.press('Escape');
    // The greeting scrolls instead, its button still within reach.
    await world.page.getByRole('button', { name: 'New Connection', exact: true }).click();
    await world.page.getByTestId('connection-dialog').waitFor();
  });
});
