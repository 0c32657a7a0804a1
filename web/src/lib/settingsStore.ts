// The user's font preferences for the interface and the SQL editor, kept in local storage and
// applied as custom properties of the root element.
// Invariant: the store only ever holds normalised values (trimmed family or null, sizes clamped
// integers); whatever storage holds is normalised on the way in.
import { create } from 'zustand';
import { delayedWrite } from './pendingWrites';

export interface FontSettings {
  uiFontFamily: string | null;
  uiFontSize: number;
  editorFontFamily: string | null;
  editorFontSize: number;
}

export const storageKey = 'morvex-user-settings';
const writeDelayMs = 300;

export const uiFontSizeLimits = { min: 12, max: 18, fallback: 13 };
export const editorFontSizeLimits = { min: 11, max: 22, fallback: 14 };

export const defaultSettings: FontSettings = {
  uiFontFamily: null,
  uiFontSize: uiFontSizeLimits.fallback,
  editorFontFamily: null,
  editorFontSize: editorFontSizeLimits.fallback,
};

type SizeLimits = typeof uiFontSizeLimits;

function normalizeSize(size: unknown, limits: SizeLimits): number {
  if (typeof size !== 'number' || !Number.isFinite(size)) return limits.fallback;
  return Math.min(limits.max, Math.max(limits.min, Math.round(size)));
}

function normalizeFamily(family: string | null): string | null {
  const trimmed = family?.trim() ?? '';
  return trimmed === '' ? null : trimmed;
}

/** The stored record, field by field; anything unreadable gives that field's default. */
export function loadSettings(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): FontSettings {
  let stored: unknown;
  try {
    const text = storage?.getItem(storageKey);
    if (text == null) return { ...defaultSettings };
    stored = JSON.parse(text);
  } catch {
    return { ...defaultSettings };
  }
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return { ...defaultSettings };
  const record = stored as Record<string, unknown>;
  const family = (value: unknown) => (typeof value === 'string' || value === null ? value : null);
  return {
    uiFontFamily: family(record.uiFontFamily),
    uiFontSize: normalizeSize(record.uiFontSize, uiFontSizeLimits),
    editorFontFamily: family(record.editorFontFamily),
    editorFontSize: normalizeSize(record.editorFontSize, editorFontSizeLimits),
  };
}

const settingsWrite = delayedWrite(writeDelayMs);

function scheduleWrite(settings: FontSettings) {
  settingsWrite.schedule(() => {
    try {
      localStorage.setItem(storageKey, JSON.stringify(settings));
    } catch {
      // A full or disabled storage keeps the settings for this session only.
    }
  });
}

interface SettingsState {
  settings: FontSettings;
  setUiFontFamily: (family: string | null) => void;
  setUiFontSize: (size: number) => void;
  setEditorFontFamily: (family: string | null) => void;
  setEditorFontSize: (size: number) => void;
  resetToDefaults: () => void;
}

export const settingsStore = create<SettingsState>()((set, get) => {
  const update = (change: Partial<FontSettings>) => {
    const settings = { ...get().settings, ...change };
    set({ settings });
    scheduleWrite(settings);
  };
  return {
    settings: loadSettings(),
    setUiFontFamily: (family) => update({ uiFontFamily: normalizeFamily(family) }),
    setUiFontSize: (size) => update({ uiFontSize: normalizeSize(size, uiFontSizeLimits) }),
    setEditorFontFamily: (family) => update({ editorFontFamily: normalizeFamily(family) }),
    setEditorFontSize: (size) => update({ editorFontSize: normalizeSize(size, editorFontSizeLimits) }),
    resetToDefaults: () => update({ ...defaultSettings }),
  };
});

const sansFallback = '"Fira Sans", -apple-system, BlinkMacSystemFont, "Segoe UI", "Helvetica Neue", Arial, sans-serif';
const monoFallback = '"JetBrains Mono", "SF Mono", "Fira Code", ui-monospace, Menlo, Monaco, "Cascadia Mono", monospace';

function quoteFamily(family: string): string {
  return `"${family.replace(/["\\]/g, '\\$&')}"`;
}

/** Writes the settings into the root element's font properties; no family leaves the style sheet's stack. */
export function applyFontSettings(settings: FontSettings, root: HTMLElement = document.documentElement): void {
  const style = root.style;
  if (settings.uiFontFamily) style.setProperty('--font-sans', `${quoteFamily(settings.uiFontFamily)}, ${sansFallback}`);
  else style.removeProperty('--font-sans');
  if (settings.editorFontFamily) {
    style.setProperty('--font-mono', `${quoteFamily(settings.editorFontFamily)}, ${monoFallback}`);
  } else {
    style.removeProperty('--font-mono');
  }
  style.setProperty('--ui-font-size', `${settings.uiFontSize}px`);
  style.setProperty('--editor-font-size', `${settings.editorFontSize}px`);
}
