// @vitest-environment jsdom
// The code editor's theme pair, built from the colours of the theme applied to the page.
import type * as monaco from 'monaco-editor/esm/vs/editor/editor.api';
import { afterEach, describe, expect, it } from 'vitest';
import { defineEditorThemes, editorThemeColors, type EditorThemeRegistry } from './index';
import { applyTheme, findTheme } from './themes';

/** The editor's theme table, as far as defineEditorThemes writes to it. */
function themeTable() {
  const defined = new Map<string, monaco.editor.IStandaloneThemeData>();
  const registry: EditorThemeRegistry = { editor: { defineTheme: (name, data) => defined.set(name, data) } };
  return { defined, registry };
}

afterEach(() => {
  document.documentElement.removeAttribute('style');
  document.documentElement.removeAttribute('data-theme');
});

describe('defineEditorThemes', () => {
  it.each([
    ['dracula', 'morvex-dark-3'],
    ['github-light', 'morvex-light-3'],
  ])('under %s defines both names numbered 3 and returns %s', (themeId, expected) => {
    applyTheme(findTheme(themeId));
    const { defined, registry } = themeTable();
    expect(defineEditorThemes(registry, 3)).toBe(expected);
    expect([...defined.keys()]).toEqual(['morvex-dark-3', 'morvex-light-3']);
    expect(defined.get('morvex-dark-3')).toMatchObject({ base: 'vs-dark', inherit: true });
    expect(defined.get('morvex-light-3')).toMatchObject({ base: 'vs', inherit: true });
    expect(defined.get('morvex-dark-3')?.rules).toContainEqual({ token: 'keyword', foreground: '6daaef' });
    expect(defined.get('morvex-light-3')?.rules).toContainEqual({
      token: 'comment',
      foreground: 'a0a1a7',
      fontStyle: 'italic',
    });
  });
});

describe('editorThemeColors', () => {
  it('takes its colours from the applied theme, as hex', () => {
    applyTheme(findTheme('dracula'));
    const colors = editorThemeColors(false);
    expect(colors).toMatchObject({
      'editor.background': '#282a36',
      'editor.foreground': '#f8f8f2',
      'list.focusForeground': '#f8f8f2',
      'editorLineNumber.foreground': '#a6afcc',
      'editor.selectionBackground': '#bd93f933',
      'editorMarkerNavigationWarning.headerBackground': '#313444',
      'editorHoverWidget.border': '#ffffff1f',
      'list.highlightForeground': '#bd93f9',
      'list.focusBackground': '#bd93f92e',
      'list.hoverBackground': '#ffffff12',
    });
    expect(Object.keys(colors)).toHaveLength(29);
    for (const value of Object.values(colors)) expect(value).toMatch(/^#[0-9a-f]{6}(?:[0-9a-f]{2})?$/);
  });

  it.each([
    [false, '#ffffff14'],
    [true, '#0000001f'],
  ])('before any theme, light=%s uses the group fallback border %s', (light, border) => {
    const colors = editorThemeColors(light);
    expect(colors['editor.background']).toBe('#1e1e1e');
    expect(colors['editorWidget.border']).toBe(border);
  });
});
