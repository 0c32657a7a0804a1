// The root view in a jsdom page for unit tests: hooks that keep the idle prefetch of the lazy views
// from firing, load the dialogs' chunks once up front instead, and leave no theme, zoom, storage or
// rendered root behind, and a start with chosen stored entries.
// Invariant: every test that renders the root starts from the same clean page.
import { cleanup, render } from '@testing-library/react';
import { createElement } from 'react';
import { afterEach, beforeAll, beforeEach } from 'vitest';
import { loadDialogChunks } from './dialogChunks';
import { AppRoot } from './AppRoot';

export function useRootTestPage(): void {
  // As the page's idle prefetch does: transformed in the middle of a test, a dialog's chunk would
  // take longer than a find waits.
  beforeAll(() => loadDialogChunks());
  beforeEach(() => {
    // Loading the lazy views is not what these tests check.
    window.requestIdleCallback = () => 0;
    window.cancelIdleCallback = () => {};
  });
  afterEach(() => {
    cleanup();
    localStorage.clear();
    document.documentElement.removeAttribute('style');
    document.documentElement.removeAttribute('data-theme');
  });
}

/** Renders the root with the given local-storage entries in place. */
export function startRoot(stored: Record<string, string> = {}): void {
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  render(createElement(AppRoot));
}
