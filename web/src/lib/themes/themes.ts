// The theme list and how a theme reaches the page: as inline custom properties, colour scheme and
// data-theme on the root element. Invariant: the root's data-theme is always the active theme's
// group, since isLightTheme (and every light-only style rule) reads it from there.
import { darkThemes } from './darkThemes';
import { lightThemes } from './lightThemes';
import type { Theme } from './tokens';

export type { Theme, ThemeGroup } from './tokens';

/** All themes in picker order: the dark group, then the light group. */
export const themes: readonly Theme[] = [...darkThemes, ...lightThemes];

export const themeStorageKey = 'morvex-theme';
export const fallbackThemeId = 'dark';

/** The theme with that id, else the first theme ("Default Dark"). */
export function findTheme(id: string): Theme {
  return themes.find((theme) => theme.id === id) ?? themes[0];
}

export function applyTheme(theme: Theme): void {
  const root = document.documentElement;
  for (const [name, value] of Object.entries(theme.properties)) {
    root.style.setProperty(name, value);
  }
  root.style.colorScheme = theme.group;
  root.setAttribute('data-theme', theme.group);
}

export function isLightTheme(): boolean {
  return document.documentElement.getAttribute('data-theme') === 'light';
}

/** The root element's computed value of a custom property, trimmed, or the fallback when empty. */
export function readCssVariable(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value === '' ? fallback : value;
}

/** The stored theme id, kept as stored even when it names no theme; "dark" when none or unreadable. */
export function readStoredThemeId(): string {
  try {
    return localStorage.getItem(themeStorageKey) ?? fallbackThemeId;
  } catch {
    return fallbackThemeId;
  }
}

export function storeThemeId(id: string): void {
  try {
    localStorage.setItem(themeStorageKey, id);
  } catch {
    // Storage refused (disabled or full): the theme still applies for this session.
  }
}
