// Hands the page's shared stores to the browser tests, which reach views not built yet (and check
// what a view did) through them. Invariant: the page only calls a hook that the tests defined before
// it loaded; the window's shell never defines one, so in the product this does nothing.
import { connectionStore } from './connectionStore';
import { tabStore } from './tabStore';

export interface PageStores {
  tabStore: typeof tabStore;
  connectionStore: typeof connectionStore;
}

declare global {
  interface Window {
    __MORVEX_TEST_HOOK__?: (stores: PageStores) => void;
  }
}

/** Called once at start-up, before the first render. */
export function callTestHook(): void {
  const hook = window.__MORVEX_TEST_HOOK__;
  if (typeof hook === 'function') hook({ tabStore, connectionStore });
}
