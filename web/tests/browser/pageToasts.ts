// The toasts a page shows, kept as they appear so that a test misses none once it fades.
import type { Page } from 'playwright-core';

declare global {
  interface Window {
    __toasts?: { type: string; message: string }[];
  }
}

/** Keeps every toast the page shows from now on in `window.__toasts`, so that none is missed once it fades. */
export async function collectToasts(page: Page): Promise<void> {
  await page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) {
          if (!(node instanceof HTMLElement) || !node.classList.contains('toast')) continue;
          const type = [...node.classList].find((name) => name.startsWith('toast-'))!.slice('toast-'.length);
          window.__toasts!.push({ type, message: node.querySelector('.toast-message')?.textContent ?? '' });
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
}

export const toasts = (page: Page) => page.evaluate(() => window.__toasts ?? []);
