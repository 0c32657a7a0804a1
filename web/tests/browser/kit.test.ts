// The shared kit in a real browser, on the bench page: the dialog's focus trap and Escape, the
// confirmation's first focus, the context menu's keys and placement under zoom, the drop-down's
// placement under zoom, the background of a theme chosen at run time, the toasts' timing on the
// page's clock, text from the database staying text, and screenshots in a dark and a light theme.
import { mkdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { findTheme } from '../../src/lib/themes';
import { artifactDir } from './artifacts';
import { useBrowserSuite } from './harness';
import { buildKitBench, type KitBench } from './kitFixture';

const world = useBrowserSuite({ width: 1280, height: 720 });
let bench: KitBench;

beforeAll(async () => {
  bench = await buildKitBench(world.suite.origin);
});
afterAll(async () => {
  await bench?.remove();
});

/** A short name of the focused element: its accessible label, text or id. */
const focused = () =>
  world.page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    if (!active || active === document.body) return 'body';
    return active.getAttribute('aria-label') ?? (active.id || active.textContent?.trim() || active.tagName);
  });
const kitLog = () => world.page.evaluate(() => window.__kit!.log);

async function pressAll(keys: string[]): Promise<string[]> {
  const seen: string[] = [];
  for (const key of keys) {
    await world.page.keyboard.press(key);
    seen.push(await focused());
  }
  return seen;
}

describe('dialog', () => {
  beforeEach(async () => {
    await bench.open(world.page);
    await world.page.evaluate(() => window.__kit!.openDialog('Rename table'));
    await world.page.getByTestId('kit-dialog').waitFor();
  });

  it('starts on the first field and keeps Tab and Shift+Tab inside, wrapping at both ends', async () => {
    expect(await focused()).toBe('kit-name');
    expect(await pressAll(['Tab', 'Tab', 'Tab', 'Tab', 'Tab'])).toEqual(['Error details', 'Copy error', 'Open inner', 'Save', 'kit-name']);
    expect(await pressAll(['Shift+Tab', 'Shift+Tab'])).toEqual(['Save', 'Open inner']);
  });

  it('takes the focus back when something outside is focused', async () => {
    const holder = await world.page.evaluate(() => {
      (document.querySelector('.kit-surface') as HTMLElement).focus();
      return document.activeElement?.getAttribute('data-testid');
    });
    expect(holder).toBe('kit-dialog');
  });

  it('gives Escape and Tab to a nested dialog, closes only it, then the outer one', async () => {
    await world.page.getByRole('button', { name: 'Open inner' }).click();
    expect(await focused()).toBe('Inner action');
    expect(await pressAll(['Tab', 'Shift+Tab'])).toEqual(['Inner action', 'Inner action']);
    await world.page.keyboard.press('Escape');
    await world.page.getByTestId('kit-inner-dialog').waitFor({ state: 'detached' });
    expect(await world.page.getByTestId('kit-dialog').isVisible()).toBe(true);
    expect(await focused()).toBe('Open inner');
    await world.page.keyboard.press('Escape');
    await world.page.getByTestId('kit-dialog').waitFor({ state: 'detached' });
    expect(await kitLog()).toEqual(['inner closed', 'dialog closed']);
  });

  it('closes on a click of the overlay, not on a press dragged out of the dialog', async () => {
    const panel = (await world.page.getByTestId('kit-dialog').boundingBox())!;
    await world.page.mouse.move(panel.x + 40, panel.y + 40);
    await world.page.mouse.down();
    await world.page.mouse.move(20, 20);
    await world.page.mouse.up();
    expect(await kitLog()).toEqual([]);
    await world.page.mouse.click(20, 20);
    await world.page.getByTestId('kit-dialog').waitFor({ state: 'detached' });
    expect(await kitLog()).toEqual(['dialog closed']);
  });
});

describe('confirmation', () => {
  it.each([
    [true, 'Cancel', 'cancelled'],
    [false, 'Drop', 'confirmed'],
  ])('danger %s opens on %s, and Enter there answers %s', async (danger, first, answer) => {
    await bench.open(world.page);
    await world.page.evaluate((isDanger) => window.__kit!.openConfirm('Rows will be lost.', isDanger), danger);
    await world.page.getByTestId('confirm-dialog').waitFor();
    expect(await focused()).toBe(first);
    await world.page.keyboard.press('Enter');
    await world.page.getByTestId('confirm-dialog').waitFor({ state: 'detached' });
    expect(await kitLog()).toEqual([answer]);
  });
});

describe('context menu', () => {
  const menu = () => world.page.getByRole('menu', { name: 'Table actions' });

  it('moves with the arrow keys, Home and End, enters and leaves the submenu, and runs the chosen item', async () => {
    await bench.open(world.page);
    await world.page.mouse.click(300, 200, { button: 'right' });
    await menu().waitFor();
    expect(await focused()).toBe('Copy');
    const steps = [
      ['ArrowDown', 'Rename'],
      ['ArrowDown', 'Export'],
      ['ArrowRight', 'CSV'],
      ['ArrowDown', 'JSON'],
      ['ArrowDown', 'CSV'],
      ['ArrowLeft', 'Export'],
      ['End', 'Delete'],
      ['ArrowDown', 'Copy'],
      ['ArrowUp', 'Delete'],
      ['Home', 'Copy'],
    ];
    expect(await pressAll(steps.map(([key]) => key))).toEqual(steps.map(([, target]) => target));
    await world.page.keyboard.press('ArrowDown');
    await world.page.keyboard.press('Enter');
    await menu().waitFor({ state: 'detached' });
    expect(await kitLog()).toEqual(['menu:Rename']);
    expect(await focused()).toBe('Right-click for the menu');
  });

  it.each(['Escape', 'Tab'])('closes on %s without running an item, the focus back on its opener', async (key) => {
    await bench.open(world.page);
    await world.page.mouse.click(300, 200, { button: 'right' });
    await menu().waitFor();
    expect(await pressAll(['ArrowDown', 'ArrowDown', 'ArrowRight'])).toEqual(['Rename', 'Export', 'CSV']);
    // Escape inside the submenu closes only the submenu.
    expect(await pressAll(['Escape'])).toEqual(['Export']);
    expect(await world.page.getByRole('menu', { name: 'Export' }).isVisible()).toBe(false);
    expect(await menu().isVisible()).toBe(true);
    if (key === 'Tab') await world.page.keyboard.press('Tab');
    else await world.page.keyboard.press('Escape');
    await menu().waitFor({ state: 'detached' });
    expect(await kitLog()).toEqual([]);
    expect(await focused()).toBe('Right-click for the menu');
  });

  it.each([
    ['100', 300, 200],
    ['150', 300, 200],
    ['150', 640, 300],
    ['75', 900, 100],
  ])('at %s%% zoom opens under the pointer at (%i, %i)', async (zoom, x, y) => {
    await bench.open(world.page, { 'morvex-zoom': zoom });
    await world.page.mouse.click(x, y, { button: 'right' });
    const box = (await menu().boundingBox())!;
    expect(Math.abs(box.x - x)).toBeLessThanOrEqual(1);
    expect(Math.abs(box.y - y)).toBeLessThanOrEqual(1);
  });

  it.each(['100', '150'])('at %s%% zoom stays inside the window when opened at its corner', async (zoom) => {
    await bench.open(world.page, { 'morvex-zoom': zoom });
    await world.page.mouse.click(1270, 710, { button: 'right' });
    const box = (await menu().boundingBox())!;
    expect(box.x + box.width).toBeLessThanOrEqual(1280 + 1);
    expect(box.y + box.height).toBeLessThanOrEqual(720 + 1);
    expect(box.x).toBeGreaterThan(1280 - box.width - 2);
    expect(box.y).toBeGreaterThan(720 - box.height - 2);
  });
});

describe('drop-down select in the body', () => {
  // The bench has one select near the top (opens downward) and one near the bottom (opens upward).
  it.each(['67', '110', '133', '175'])('at %s%% zoom hangs 3 page pixels from its trigger, as wide', async (zoom) => {
    await bench.open(world.page, { 'morvex-zoom': zoom });
    const gap = 3 * (Number(zoom) / 100);
    for (const [name, downward] of [
      ['Fruit above', true],
      ['Fruit below', false],
    ] as const) {
      const trigger = world.page.getByRole('button', { name });
      await trigger.click();
      const from = (await trigger.boundingBox())!;
      const list = (await world.page.locator('.cs-dropdown').boundingBox())!;
      const offset = downward ? list.y - (from.y + from.height) : from.y - (list.y + list.height);
      expect(Math.abs(offset - gap), name).toBeLessThanOrEqual(1);
      expect(Math.abs(list.x - from.x), name).toBeLessThanOrEqual(1);
      expect(Math.abs(list.width - from.width), name).toBeLessThanOrEqual(1);
      await world.page.keyboard.press('Escape');
      await world.page.locator('.cs-dropdown').waitFor({ state: 'detached' });
    }
  });
});

describe('theme chosen at run time', () => {
  // The page's start-up style paints the root element, the body and the mount element itself.
  const startupStyle = /<style>(.*?)<\/style>/s.exec(readFileSync(resolve(__dirname, '../../index.html'), 'utf8'))![1];
  const painted = () =>
    world.page.evaluate(() => {
      const root = document.documentElement;
      return {
        group: root.dataset.theme,
        backgrounds: [root, document.body, document.getElementById('root')!].map((element) => getComputedStyle(element).backgroundColor),
      };
    });
  const rgb = (hex: string) => `rgb(${[1, 3, 5].map((at) => Number.parseInt(hex.slice(at, at + 2), 16)).join(', ')})`;

  it("paints each theme's own background behind the views, switching between the groups both ways", async () => {
    await bench.open(world.page, { 'morvex-theme': 'solarized-light' });
    await world.page.addStyleTag({ content: startupStyle });
    const sequence = ['dark', 'light', 'dracula', 'github-light', 'nord', 'solarized-light', 'monokai', 'one-dark'];
    sequence.push('catppuccin', 'github-dark', 'solarized-dark', 'light', 'no-such-theme');
    for (const id of sequence) {
      await world.page.evaluate((theme) => window.__kit!.chooseTheme(theme), id);
      const theme = findTheme(id);
      const background = rgb(theme.properties['--bg-primary']);
      expect(await painted(), id).toEqual({ group: theme.group, backgrounds: [background, background, background] });
    }
  });
});

describe('toasts, on the page clock', () => {
  const toasts = () => world.page.locator('.toast-container .toast-message').allTextContents();

  beforeEach(async () => {
    await world.page.clock.install();
    await bench.open(world.page);
    // From here the page's time moves only when a test runs it forward.
    await world.page.clock.pauseAt(new Date('2031-01-01T00:00:00Z'));
  });

  it.each([
    [undefined, 'toast-success', 3000],
    ['info', 'toast-info', 3000],
    ['error', 'toast-error', 10000],
  ] as const)('a %s toast shows as %s for %i ms', async (type, testId, shownFor) => {
    await world.page.evaluate((toastType) => window.__kit!.addToast('Saved 3 rows', toastType), type);
    await world.page.getByTestId(testId).waitFor();
    await world.page.clock.runFor(shownFor - 1);
    expect(await toasts()).toEqual(['Saved 3 rows']);
    await world.page.clock.runFor(1);
    await world.page.getByTestId(testId).waitFor({ state: 'detached' });
  });

  it('stays while hovered and for 1.5 s after the pointer leaves', async () => {
    await world.page.evaluate(() => window.__kit!.addToast('Connection lost', 'error'));
    await world.page.clock.runFor(9000);
    await world.page.getByTestId('toast-error').hover();
    await world.page.clock.runFor(20000);
    expect(await toasts()).toEqual(['Connection lost']);
    await world.page.mouse.move(100, 100);
    await world.page.clock.runFor(1499);
    expect(await toasts()).toEqual(['Connection lost']);
    await world.page.clock.runFor(1);
    await world.page.getByTestId('toast-error').waitFor({ state: 'detached' });
  });

  it('stacks two toasts added at once with the first at the bottom, and dismisses one by its button', async () => {
    await world.page.evaluate(() => {
      window.__kit!.addToast('First');
      window.__kit!.addToast('Second', 'info');
    });
    const first = (await world.page.getByTestId('toast-success').boundingBox())!;
    const second = (await world.page.getByTestId('toast-info').boundingBox())!;
    expect(first.y).toBeGreaterThan(second.y);
    await world.page.getByTestId('toast-info').getByRole('button', { name: 'Dismiss notification' }).click();
    expect(await toasts()).toEqual(['First']);
  });
});

describe('text from the database', () => {
  const markup = '<img src=x onerror="window.__injected = true"><script>window.__injected = true</script>';

  it('stays text in a dialog, its error block, a confirmation and a toast', async () => {
    await bench.open(world.page);
    await world.page.evaluate((text) => {
      window.__kit!.openDialog(text);
      window.__kit!.addToast(text, 'error');
    }, markup);
    await world.page.getByTestId('kit-dialog').waitFor();
    const shown = await world.page.evaluate(() => ({
      title: document.getElementById('kit-dialog-title')?.textContent,
      error: document.querySelector('.copyable-error__text')?.textContent,
      toast: document.querySelector('.toast-message')?.textContent,
    }));
    expect(shown).toEqual({ title: markup, error: markup, toast: markup });
    await world.page.keyboard.press('Escape');
    await world.page.evaluate((text) => window.__kit!.openConfirm(text, true), markup);
    await world.page.getByTestId('confirm-dialog').waitFor();
    expect(await world.page.locator('.confirm-dialog p').textContent()).toBe(markup);
    const injected = await world.page.evaluate(() => ({
      images: document.querySelectorAll('img').length,
      scripts: document.querySelectorAll('body script').length,
      ran: (window as { __injected?: boolean }).__injected ?? false,
    }));
    expect(injected).toEqual({ images: 0, scripts: 0, ran: false });
  });
});

describe('screenshots of the kit', () => {
  it.each(['dark', 'solarized-light'])('in %s: a dialog, a context menu and toasts', async (theme) => {
    mkdirSync(artifactDir, { recursive: true });
    await bench.open(world.page, { 'morvex-theme': theme });
    const shoot = async (what: string) => {
      const path = resolve(artifactDir, `kit-${theme}-${what}.png`);
      await world.page.screenshot({ path, animations: 'disabled' });
      console.log(`screenshot: ${path}`);
    };
    await world.page.evaluate(() => window.__kit!.openDialog('Rename table'));
    await world.page.getByTestId('kit-dialog').waitFor();
    await shoot('dialog');
    await world.page.keyboard.press('Escape');
    await world.page.evaluate(() => window.__kit!.openConfirm('All 1,204 rows of "orders" will be lost.', true));
    await world.page.getByTestId('confirm-dialog').waitFor();
    await shoot('confirm');
    await world.page.keyboard.press('Escape');
    await world.page.mouse.click(400, 200, { button: 'right' });
    await world.page.keyboard.press('ArrowDown');
    await world.page.keyboard.press('ArrowDown');
    await world.page.keyboard.press('ArrowRight');
    await world.page.getByRole('menu', { name: 'Export' }).waitFor();
    await shoot('context-menu');
    await world.page.keyboard.press('Tab');
    await world.page.evaluate(() => {
      window.__kit!.addToast('Saved 3 rows');
      window.__kit!.addToast('Exported orders.csv', 'info');
      window.__kit!.addToast('Connection refused: could not connect to server at 127.0.0.1:5432', 'error');
    });
    await world.page.getByTestId('toast-error').waitFor();
    await shoot('toasts');
  });
});
