// The code editor's two themes, rebuilt from the page's current colours so editors follow the
// active theme. Invariant: every definition uses a fresh number in the names, because the editor
// keeps a theme's colours once it has seen its name; switching to the new name takes up new colours.
import type * as monaco from 'monaco-editor/esm/vs/editor/editor.api';
import { editorSelectionColor, toHexColor } from './color';
import { isLightTheme, readCssVariable } from './themes';

type ThemeData = monaco.editor.IStandaloneThemeData;
type TokenRule = monaco.editor.ITokenThemeRule;

/** The part of the editor library that defines themes. */
export interface EditorThemeRegistry {
  editor: { defineTheme(name: string, data: ThemeData): void };
}

// Token colours per group: token, dark foreground, light foreground, font style.
const tokenColors: [token: string, dark: string, light: string, fontStyle?: string][] = [
  ['string.sql', '98c379', '50a14f'],
  ['string', '98c379', '50a14f'],
  ['keyword', '6daaef', '4078f2'],
  ['number', 'd19a66', '986801'],
  ['comment', '6a737d', 'a0a1a7', 'italic'],
  ['operator', 'c8ccd4', '383a42'],
];

const tokenRules = (group: 'dark' | 'light'): TokenRule[] =>
  tokenColors.map(([token, dark, light, fontStyle]) => ({
    token,
    foreground: group === 'dark' ? dark : light,
    ...(fontStyle ? { fontStyle } : {}),
  }));

export const darkTokenRules = tokenRules('dark');
export const lightTokenRules = tokenRules('light');

function colorOf(property: string, fallback: string): string {
  return toHexColor(readCssVariable(property, fallback), fallback);
}

/** Assigns one colour to each of several editor colour keys. */
function each(keys: string[], color: string): Record<string, string> {
  return Object.fromEntries(keys.map((key) => [key, color]));
}

export function editorThemeColors(light: boolean): Record<string, string> {
  const surface = colorOf('--bg-surface', '#252526');
  const border = colorOf('--border', light ? 'rgba(0,0,0,0.12)' : 'rgba(255,255,255,0.08)');
  const accent = colorOf('--accent', '#6398ff');
  const markerNavigation = ['Error', 'Warning', 'Info'].flatMap((kind) => [
    `editorMarkerNavigation${kind}.background`,
    `editorMarkerNavigation${kind}.headerBackground`,
  ]);
  return {
    'editor.background': colorOf('--bg-primary', '#1e1e1e'),
    ...each(
      [
        'editor.foreground',
        'editorSuggestWidget.foreground',
        'editorSuggestWidget.selectedForeground',
        'editorHoverWidget.foreground',
        'list.hoverForeground',
        'list.focusForeground',
      ],
      colorOf('--text-primary', '#d4d4d4'),
    ),
    'editorLineNumber.foreground': colorOf('--text-muted', '#6e6e7c'),
    'editor.selectionBackground': editorSelectionColor(readCssVariable('--accent', '#6398ff'), '#6398ff'),
    ...each(
      [
        'editorWidget.background',
        'editorSuggestWidget.background',
        'editorHoverWidget.background',
        'editorHoverWidget.statusBarBackground',
        'editorMarkerNavigation.background',
        ...markerNavigation,
      ],
      surface,
    ),
    ...each(['editorWidget.border', 'editorSuggestWidget.border', 'editorHoverWidget.border'], border),
    ...each(['editorSuggestWidget.highlightForeground', 'editorSuggestWidget.focusHighlightForeground', 'list.highlightForeground'], accent),
    ...each(['editorSuggestWidget.selectedBackground', 'list.focusBackground'], colorOf('--accent-muted', 'rgba(99,152,255,0.14)')),
    'list.hoverBackground': colorOf('--bg-hover', light ? 'rgba(0,0,0,0.04)' : 'rgba(255,255,255,0.07)'),
  };
}

export const darkEditorThemeName = (n: number) => `morvex-dark-${n}`;
export const lightEditorThemeName = (n: number) => `morvex-light-${n}`;

/** Defines the pair numbered n from the current colours; returns the name for the current group. */
export function defineEditorThemes(library: EditorThemeRegistry, n: number): string {
  const light = isLightTheme();
  const colors = editorThemeColors(light);
  library.editor.defineTheme(darkEditorThemeName(n), {
    base: 'vs-dark',
    inherit: true,
    rules: darkTokenRules,
    colors,
  });
  library.editor.defineTheme(lightEditorThemeName(n), {
    base: 'vs',
    inherit: true,
    rules: lightTokenRules,
    colors,
  });
  return light ? lightEditorThemeName(n) : darkEditorThemeName(n);
}
