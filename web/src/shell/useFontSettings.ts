// The root's font preferences: the stored settings are applied before the first paint, and every
// later change of the settings store is applied to the root element as it happens.
// Invariant: the root element's font properties always match the store's current record.
import { useLayoutEffect } from 'react';
import { applyFontSettings, settingsStore } from '../lib/settingsStore';

export function useFontSettings(): void {
  // A store subscription rather than a selector: a font change restyles the page through custom
  // properties and has no reason to re-render the whole root.
  useLayoutEffect(() => {
    applyFontSettings(settingsStore.getState().settings);
    return settingsStore.subscribe((state, previous) => {
      if (state.settings !== previous.settings) applyFontSettings(state.settings);
    });
  }, []);
}
