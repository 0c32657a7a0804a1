// Starting the built page for a store-driven browser test, and the page's tab store driven and read
// through the test hook, for views that later open tabs by themselves.
// Invariant: every helper acts on the page as a user's session would (real storage, real reload);
// none of them changes a store in a way its own actions could not.
import type { Page } from 'playwright-core';
import type { Tab } from '../../src/lib/tabStore';
import { openWithStorage } from './pageStorage';

/** Loads the page with the given local storage (zoom 100 % unless given) and waits for the saved connections. */
export async function startPage(page: Page, stored: Record<string, string> = {}): Promise<void> {
  await openWithStorage(page, '/', { 'morvex-zoom': '100', ...stored });
  await page.waitForSelector('.app-layout');
  await page.waitForFunction(() => window.__morvexStores?.connectionStore.getState().connectionsLoaded === true);
  // The explorer's stand-in shows its loading state until the explorer's own code is there, which
  // may come after the connections; the explorer itself no longer shows it once they are loaded.
  await page.locator('.tree-loading-state').waitFor({ state: 'detached' });
}

/** A tab record of connection `connectionId` (default "c1"); a table tab unless `fields` says otherwise. */
export function tabRecord(id: string, title: string, fields: Partial<Tab> = {}): Tab {
  return {
    id,
    type: 'table',
    title,
    connectionId: 'c1',
    connectionColor: '#89b4fa',
    database: 'main',
    schema: 'main',
    ...fields,
  };
}

/** Opens the tabs in order, as the explorer would, then activates `activeId` (default: the last one). */
export async function openTabs(page: Page, tabs: Tab[], activeId?: string): Promise<void> {
  await page.evaluate(
    ({ tabs, activeId }) => {
      const store = window.__morvexStores!.tabStore.getState();
      for (const tab of tabs) store.openTab(tab);
      if (activeId) store.setActiveTab(activeId);
    },
    { tabs, activeId },
  );
  await page
    .locator('.tab-bar .tab')
    .nth(tabs.length - 1)
    .waitFor();
}

/** What the tab bar shows: the titles in order and the active tab's title. */
export function tabBar(page: Page): Promise<{ titles: string[]; active: string | null }> {
  return page.evaluate(() => ({
    titles: Array.from(document.querySelectorAll('.tab-bar .tab-title'), (title) => title.textContent ?? ''),
    active: document.querySelector('.tab-bar .tab.active .tab-title')?.textContent ?? null,
  }));
}

/** The tab store's list (ids in order), active id and dirty marks. */
export function tabStoreState(page: Page): Promise<{ ids: string[]; activeTabId: string | null; dirtyTabs: object }> {
  return page.evaluate(() => {
    const { tabs, activeTabId, dirtyTabs } = window.__morvexStores!.tabStore.getState();
    return { ids: tabs.map((tab) => tab.id), activeTabId, dirtyTabs };
  });
}

/** The open tabs as this window session keeps them for a reload. */
export function storedOpenTabs(page: Page): Promise<unknown> {
  return page.evaluate(() => JSON.parse(sessionStorage.getItem('morvex-open-tabs') ?? 'null'));
}
