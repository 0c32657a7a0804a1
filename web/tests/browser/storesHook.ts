// The hook through which the page hands the browser tests its shared stores at start-up: injected
// before the page loads, it keeps them on `window.__morvexStores` for `page.evaluate`.
// Invariant: self-contained (it is serialised into the page), and it only records what it is given.
import type { PageStores } from '../../src/lib/testHook';

declare global {
  interface Window {
    __morvexStores?: PageStores;
  }
}

export function installStoresHook(): void {
  window.__MORVEX_TEST_HOOK__ = (stores) => {
    window.__morvexStores = stores;
  };
}
