// Open tabs in the built page under real input: kept across a reload of the window session,
// reordered by dragging, closed by every gesture with a question for unsaved changes, the tab menu
// placed under the pointer at a zoom, and each tab's view kept alive while another one is shown.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useBrowserSuite } from './harness';
import { openTabs, startPage, storedOpenTabs, tabBar, tabRecord, tabStoreState } from './pageStores';

const world = useBrowserSuite({ width: 1000, height: 700 });

const tabNamed = (page: Page, title: string) => page.locator('.tab-bar .tab', { hasText: title });
const discardQuestion = (page: Page) => page.getByRole('alertdialog', { name: 'Discard unsaved changes?' });

// Stands in for the grids' own edits. A grid clears its tab's mark when it mounts, and the table
// views load lazily, so the marks wait until every open tab's view is there.
async function markDirty(page: Page, ids: string[]) {
  const open = await page.evaluate(() => window.__morvexStores!.tabStore.getState().tabs.length);
  await page
    .locator('.tab-pane .table-view')
    .nth(open - 1)
    .waitFor({ state: 'attached' });
  await page.evaluate((ids) => {
    for (const id of ids) window.__morvexStores!.tabStore.getState().setTabDirty(id, 'grid', true);
  }, ids);
  await page
    .locator('.tab.dirty')
    .nth(ids.length - 1)
    .waitFor();
}

async function menuChoice(page: Page, title: string, choice: string) {
  await tabNamed(page, title).click({ button: 'right' });
  await page.getByRole('menu', { name: 'Tab actions' }).getByRole('menuitem', { name: choice, exact: true }).click();
}

const fourTabs = [tabRecord('a', 'main.alpha'), tabRecord('b', 'main.bravo'), tabRecord('c', 'main.delta'), tabRecord('d', 'main.gamma')];

const center = (box: { x: number; y: number; width: number; height: number }) => ({
  x: box.x + box.width / 2,
  y: box.y + box.height / 2,
});

describe('open tabs across a reload', () => {
  it('come back in the same order with the same active tab, one-shot filters left behind', async () => {
    const { page } = world;
    await startPage(page);
    const filter = { column: 'status', value: 'open', nonce: 1 };
    await openTabs(
      page,
      [
        tabRecord('query:c1:shop:1', 'Query - shop', { type: 'query', database: 'shop', schema: '' }),
        tabRecord('c1:shop:public:orders', 'public.orders', { subTab: 'data', initialFilter: filter }),
        tabRecord('query:c1:shop:2', 'Query - shop', { type: 'query', database: 'shop', schema: '' }),
      ],
      'c1:shop:public:orders',
    );
    const shown = { titles: ['Query - shop', 'public.orders', 'Query 2 - shop'], active: 'public.orders' };
    expect(await tabBar(page)).toEqual(shown);

    // The write waits for the changes to settle; only then does a reload find them.
    await expect.poll(() => storedOpenTabs(page)).toMatchObject({ activeTabId: 'c1:shop:public:orders' });
    const stored = (await storedOpenTabs(page)) as { tabs: Record<string, unknown>[] };
    expect(stored.tabs.map((tab) => [tab.id, tab.title, 'initialFilter' in tab])).toEqual([
      ['query:c1:shop:1', 'Query - shop', false],
      ['c1:shop:public:orders', 'public.orders', false],
      ['query:c1:shop:2', 'Query 2 - shop', false],
    ]);

    await page.reload();
    await page.locator('.tab-bar .tab').nth(2).waitFor();
    expect(await tabBar(page)).toEqual(shown);
    const restored = await page.evaluate(() => window.__morvexStores!.tabStore.getState().tabs);
    expect(restored).toEqual(stored.tabs);
    expect(restored[1]).toMatchObject({ subTab: 'data' });
  });
});

describe('dragging a tab', () => {
  it('moves the first of four to the third place while the drag goes on, and a release outside the bar keeps it', async () => {
    const { page } = world;
    await startPage(page);
    await openTabs(page, fourTabs);
    const tabs = page.locator('.tab-bar .tab');
    const from = center((await tabs.nth(0).boundingBox())!);
    const over = center((await tabs.nth(2).boundingBox())!);

    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(over.x, over.y, { steps: 12 });
    const reordered = ['main.bravo', 'main.delta', 'main.alpha', 'main.gamma'];
    await expect.poll(async () => (await tabBar(page)).titles).toEqual(reordered);

    // Out of the bar, over the main area, and let go there.
    await page.mouse.move(over.x, 400, { steps: 6 });
    await page.mouse.up();
    expect((await tabBar(page)).titles).toEqual(reordered);
    expect((await tabStoreState(page)).ids).toEqual(['b', 'c', 'a', 'd']);
    await expect.poll(async () => ((await storedOpenTabs(page)) as { tabs: { id: string }[] }).tabs.map((tab) => tab.id)).toEqual(['b', 'c', 'a', 'd']);
  });
});

describe('closing tabs', () => {
  const closeGestures: [string, (page: Page, title: string) => Promise<void>][] = [
    ['its close button', (page, title) => page.getByRole('button', { name: `Close ${title} (unsaved changes)` }).click()],
    ['a middle click', (page, title) => tabNamed(page, title).click({ button: 'middle' })],
    ['Ctrl+W', (page) => page.keyboard.press('Control+w')],
    ['the tab menu\'s "Close"', (page, title) => menuChoice(page, title, 'Close')],
  ];

  it.each(closeGestures)('through %s asks before a dirty tab goes; Cancel keeps it, "Discard and close" closes it', async (_gesture, close) => {
    const { page } = world;
    await startPage(page);
    await openTabs(page, [tabRecord('t1', 'main.items'), tabRecord('t2', 'main.orders')]);
    await markDirty(page, ['t2']);

    await close(page, 'main.orders');
    const question = discardQuestion(page);
    await question.waitFor();
    expect(await question.locator('p').textContent()).toBe('"main.orders" has unsaved changes. Close it and discard them?');
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.waitFor({ state: 'detached' });
    expect(await tabStoreState(page)).toEqual({ ids: ['t1', 't2'], activeTabId: 't2', dirtyTabs: { t2: ['grid'] } });

    await close(page, 'main.orders');
    await question.getByRole('button', { name: 'Discard and close' }).click();
    await expect.poll(() => tabStoreState(page)).toEqual({ ids: ['t1'], activeTabId: 't1', dirtyTabs: {} });
    expect(await tabBar(page)).toEqual({ titles: ['main.items'], active: 'main.items' });
  });

  it('"Close Others" with two other dirty tabs asks once naming both; Cancel closes nothing', async () => {
    const { page } = world;
    await startPage(page);
    await openTabs(page, fourTabs);
    await markDirty(page, ['d', 'b']);

    await menuChoice(page, 'main.alpha', 'Close Others');
    const question = discardQuestion(page);
    expect(await question.locator('p').textContent()).toBe('These tabs have unsaved changes: main.bravo, main.gamma. Close them and discard the changes?');
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.waitFor({ state: 'detached' });
    expect((await tabBar(page)).titles).toEqual(['main.alpha', 'main.bravo', 'main.delta', 'main.gamma']);

    await menuChoice(page, 'main.alpha', 'Close Others');
    await question.getByRole('button', { name: 'Discard and close' }).click();
    await expect.poll(() => tabBar(page)).toEqual({ titles: ['main.alpha'], active: 'main.alpha' });
    expect(await page.getByRole('alertdialog').count()).toBe(0);
    expect((await tabStoreState(page)).dirtyTabs).toEqual({});
  });

  it('a middle click closes a clean inactive tab without a question and leaves the active one active', async () => {
    const { page } = world;
    await startPage(page);
    await openTabs(page, fourTabs.slice(0, 3), 'b');
    await tabNamed(page, 'main.delta').click({ button: 'middle' });
    await expect.poll(() => tabBar(page)).toEqual({ titles: ['main.alpha', 'main.bravo'], active: 'main.bravo' });
    expect(await discardQuestion(page).count()).toBe(0);
  });

  it('Ctrl+W closes the active tab once per press, never with Shift or as a held key, and the last close shows the welcome screen', async () => {
    const { page } = world;
    await startPage(page);
    await openTabs(page, fourTabs.slice(0, 3), 'b');
    const ids = async () => (await tabStoreState(page)).ids;

    await page.keyboard.press('Control+Shift+W');
    expect(await ids()).toEqual(['a', 'b', 'c']);
    await page.keyboard.press('Control+w');
    expect(await tabStoreState(page)).toMatchObject({ ids: ['a', 'c'], activeTabId: 'c' });

    // A key held down: the first press closes, the browser's repeats do not.
    await page.keyboard.down('Control');
    await page.keyboard.down('w');
    await page.keyboard.down('w');
    await page.keyboard.down('w');
    await page.keyboard.up('w');
    await page.keyboard.up('Control');
    expect(await tabStoreState(page)).toMatchObject({ ids: ['a'], activeTabId: 'a' });

    await page.keyboard.press('Control+w');
    await page.getByRole('heading', { name: 'Welcome to Morvex' }).waitFor();
    expect(await page.locator('.tab-bar').count()).toBe(0);
  });
});

describe('the tab menu at 150 %', () => {
  // Window pixels are 1.5 layout pixels; the menu is placed in layout pixels, so its box may be off
  // the pointer by the rounding of one layout pixel.
  const near = (actual: number, expected: number) => expect(Math.abs(actual - expected)).toBeLessThanOrEqual(1.5);

  it.each([
    ['under the pointer', 700, 'the first tab', false, null],
    ['pushed back inside the right edge', 700, 'the right edge', true, null],
    ['kept 4 layout pixels below the top of a window too low for it', 150, 'the first tab', false, 6],
  ])('opens %s (window %i high, pointer on %s)', async (_case, height, pointerAt, atRightEdge, top) => {
    const { page } = world;
    await page.setViewportSize({ width: 1000, height });
    await startPage(page, { 'morvex-zoom': '150' });
    await openTabs(page, fourTabs.slice(0, 3), 'a');
    const first = center((await page.locator('.tab-bar .tab').first().boundingBox())!);
    const pointer = pointerAt === 'the right edge' ? { x: 990, y: first.y } : first;

    await page.mouse.click(pointer.x, pointer.y, { button: 'right' });
    const menu = page.getByRole('menu', { name: 'Tab actions' });
    expect(await menu.getByRole('menuitem').allTextContents()).toEqual(['Close', 'Close Others', 'Close All']);
    const box = (await menu.boundingBox())!;
    if (atRightEdge) {
      near(box.x + box.width, 1000);
      expect(box.x).toBeLessThan(pointer.x - box.width / 2);
    } else {
      near(box.x, pointer.x);
    }
    near(box.y, top ?? pointer.y);
  });
});

describe('tab content', () => {
  it("keeps a hidden tab's view alive: the query console's editor is the same element after a switch away and back", async () => {
    const { page } = world;
    await startPage(page);
    await openTabs(page, [tabRecord('query:c1:main:1', 'Query - main', { type: 'query', schema: '' }), tabRecord('t1', 'main.items')], 'query:c1:main:1');
    const editor = page.getByRole('tabpanel', { name: 'Query - main' }).locator('.monaco-editor');
    await editor.waitFor();
    await editor.evaluate((element) => {
      (window as unknown as { keptEditor: Element }).keptEditor = element;
    });
    const sameEditorShown = () =>
      page.evaluate(() => {
        const kept = (window as unknown as { keptEditor: Element }).keptEditor;
        const pane = document.querySelector('.tab-pane[aria-label="Query - main"]') as HTMLElement;
        return { connected: kept.isConnected, inPane: pane.contains(kept), displayed: pane.style.display !== 'none' };
      });

    await tabNamed(page, 'main.items').click();
    await expect.poll(sameEditorShown).toEqual({ connected: true, inPane: true, displayed: false });
    await tabNamed(page, 'Query - main').click();
    await expect.poll(sameEditorShown).toEqual({ connected: true, inPane: true, displayed: true });
    await expect.poll(() => editor.isVisible()).toBe(true);
  });
});
