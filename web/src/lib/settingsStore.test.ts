// @vitest-environment jsdom
// Loading, normalising, writing and applying the font preferences.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyFontSettings, defaultSettings, loadSettings, settingsStore, storageKey } from './settingsStore';

const storageWith = (text: string | null) => ({ getItem: () => text });

describe('loadSettings', () => {
  it.each([
    ['nothing stored', null, defaultSettings],
    ['not JSON', '{oops', defaultSettings],
    ['an array', '[1,2]', defaultSettings],
    ['a number', '7', defaultSettings],
    [
      'a size stored as text, other fields kept',
      JSON.stringify({ uiFontSize: '15', editorFontSize: 20, uiFontFamily: ' Inter ', editorFontFamily: null }),
      { uiFontSize: 13, editorFontSize: 20, uiFontFamily: ' Inter ', editorFontFamily: null },
    ],
    ['sizes out of range and fractional', JSON.stringify({ uiFontSize: 40, editorFontSize: 10.6 }), { ...defaultSettings, uiFontSize: 18, editorFontSize: 11 }],
    ['a family that is not text', JSON.stringify({ uiFontFamily: 5 }), defaultSettings],
  ])('%s', (_label, stored, expected) => {
    expect(loadSettings(storageWith(stored))).toEqual(expected);
  });

  it('gives the defaults when storage refuses to be read', () => {
    const refusing = {
      getItem: () => {
        throw new Error('SecurityError');
      },
    };
    expect(loadSettings(refusing)).toEqual(defaultSettings);
  });
});

describe('settingsStore', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
  });
  afterEach(() => {
    settingsStore.getState().resetToDefaults();
    vi.runAllTimers();
    vi.useRealTimers();
  });

  it.each([
    ['setUiFontSize', 30, 'uiFontSize', 18],
    ['setUiFontSize', Number.NaN, 'uiFontSize', 13],
    ['setEditorFontSize', 11.4, 'editorFontSize', 11],
    ['setEditorFontSize', 5, 'editorFontSize', 11],
    ['setUiFontFamily', '   ', 'uiFontFamily', null],
    ['setEditorFontFamily', '  Fira Code ', 'editorFontFamily', 'Fira Code'],
  ] as const)('%s(%j) stores %s = %j', (action, value, field, stored) => {
    (settingsStore.getState()[action] as (value: unknown) => void)(value);
    expect(settingsStore.getState().settings[field]).toBe(stored);
  });

  it('writes storage once, 300 ms after the last of several quick changes', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    try {
      for (const size of [14, 15, 16]) {
        settingsStore.getState().setUiFontSize(size);
        vi.advanceTimersByTime(100);
      }
      expect(setItem).not.toHaveBeenCalled();
      vi.advanceTimersByTime(200);
      expect(setItem).toHaveBeenCalledTimes(1);
      expect(JSON.parse(localStorage.getItem(storageKey) ?? '{}').uiFontSize).toBe(16);
    } finally {
      setItem.mockRestore();
    }
  });
});

describe('applyFontSettings', () => {
  it('sets the families in front of the built-in stacks, and removes them again when reset', () => {
    const root = document.createElement('div');
    applyFontSettings({ uiFontFamily: 'Inter', uiFontSize: 15, editorFontFamily: 'Menlo', editorFontSize: 20 }, root);
    expect(root.style.getPropertyValue('--font-sans')).toMatch(/^"Inter", "Fira Sans", -apple-system/);
    expect(root.style.getPropertyValue('--font-mono')).toMatch(/^"Menlo", "JetBrains Mono", "SF Mono"/);
    expect(root.style.getPropertyValue('--ui-font-size')).toBe('15px');
    expect(root.style.getPropertyValue('--editor-font-size')).toBe('20px');

    applyFontSettings(defaultSettings, root);
    expect(root.style.getPropertyValue('--font-sans')).toBe('');
    expect(root.style.getPropertyValue('--font-mono')).toBe('');
    expect(root.style.getPropertyValue('--ui-font-size')).toBe('13px');
    expect(root.style.getPropertyValue('--editor-font-size')).toBe('14px');
  });

  it('keeps a family with a quote inside one quoted name', () => {
    const root = document.createElement('div');
    applyFontSettings({ ...defaultSettings, uiFontFamily: 'Evil", serif' }, root);
    expect(root.style.getPropertyValue('--font-sans')).toMatch(/^"Evil\\", serif", "Fira Sans"/);
  });
});
