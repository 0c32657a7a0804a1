// Shows the native window, which the shell creates hidden, once the page has laid itself out.
// Invariant: asks exactly once, before the first paint, and never fails the page (outside the
// shell, or when the shell refuses, nothing happens).
import { useLayoutEffect } from 'react';
import { getShell } from '../lib/shell';

export function ShowWindowOnLayout(): null {
  useLayoutEffect(() => {
    getShell()
      ?.window.show()
      .catch(() => {});
  }, []);
  return null;
}
