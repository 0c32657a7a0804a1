// Opening a page of the test host with chosen local-storage entries in place before its scripts
// run. Invariant: the entries are written on the host's origin, then the page is loaded afresh, so
// the page reads them exactly as the window would at start.
import type { Page } from 'playwright-core';

export async function openWithStorage(page: Page, path: string, stored: Record<string, string>): Promise<void> {
  await page.goto(path);
  await page.evaluate((entries) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, stored);
  await page.reload();
}
