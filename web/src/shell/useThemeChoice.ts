// The root's theme choice: starts from the stored id and applies and stores every choice.
// Invariant: the id is stored as chosen, also one that names no theme (the page then shows the
// first theme, and the stored id stays for a later version that knows it).
import { useLayoutEffect, useState } from 'react';
import { applyTheme, findTheme, readStoredThemeId, storeThemeId } from '../lib/themes';

export function useThemeChoice(): [themeId: string, setThemeId: (id: string) => void] {
  const [themeId, setThemeId] = useState(readStoredThemeId);
  // Before the first paint, so the page never shows a frame in the wrong theme.
  useLayoutEffect(() => {
    applyTheme(findTheme(themeId));
    storeThemeId(themeId);
  }, [themeId]);
  return [themeId, setThemeId];
}
