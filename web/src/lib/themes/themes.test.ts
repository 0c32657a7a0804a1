// @vitest-environment jsdom
// The theme list's shape and what applying a theme does to the root element.
import { afterEach, describe, expect, it } from 'vitest';
import { applyTheme, findTheme, isLightTheme, readCssVariable, readStoredThemeId, themes } from './themes';

// The boot script of index.html decides the first frame's background by this rule alone.
const bootScriptLightRule = /(?:^|[-])light$/;

afterEach(() => {
  document.documentElement.removeAttribute('style');
  document.documentElement.removeAttribute('data-theme');
  localStorage.clear();
});

describe('themes', () => {
  it('lists the eight dark themes, then the three light ones, by name', () => {
    expect(themes.map((theme) => [theme.id, theme.name, theme.group])).toEqual([
      ['dark', 'Default Dark', 'dark'],
      ['dracula', 'Dracula', 'dark'],
      ['nord', 'Nord', 'dark'],
      ['monokai', 'Monokai', 'dark'],
      ['one-dark', 'One Dark', 'dark'],
      ['catppuccin', 'Catppuccin Mocha', 'dark'],
      ['github-dark', 'GitHub Dark', 'dark'],
      ['solarized-dark', 'Solarized Dark', 'dark'],
      ['light', 'Default Light', 'light'],
      ['github-light', 'GitHub Light', 'light'],
      ['solarized-light', 'Solarized Light', 'light'],
    ]);
  });

  it('gives every theme the same 33 properties', () => {
    const names = Object.keys(themes[0].properties).sort();
    expect(names).toHaveLength(33);
    for (const theme of themes) expect(Object.keys(theme.properties).sort()).toEqual(names);
  });

  it.each(themes.map((theme) => [theme.id, theme.group]))('names %s so the boot script starts it %s', (id, group) => {
    expect(bootScriptLightRule.test(id) ? 'light' : 'dark').toBe(group);
  });

  it.each([
    ['github-light', '--border', 'rgba(0, 0, 0, 0.13)'],
    ['light', '--shadow-md', '0 6px 20px rgba(0, 0, 0, 0.08)'],
    ['nord', '--border', 'rgba(255, 255, 255, 0.12)'],
    ['solarized-dark', '--text-inverse', '#002b36'],
  ])('%s: own values override the group overlay (%s)', (id, property, value) => {
    expect(findTheme(id).properties[property]).toBe(value);
  });

  it.each(['', 'no-such-theme', 'Dark'])('findTheme(%j) falls back to Default Dark', (id) => {
    expect(findTheme(id).name).toBe('Default Dark');
  });
});

describe('applyTheme', () => {
  const root = document.documentElement;

  it('sets the properties, the colour scheme and data-theme to the group', () => {
    applyTheme(findTheme('solarized-light'));
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(root.style.colorScheme).toBe('light');
    expect(isLightTheme()).toBe(true);
    expect(readCssVariable('--bg-primary', '')).toBe('#fdf6e3');
    expect(readCssVariable('--cell-deleted', '')).toBe('rgba(239, 68, 68, 0.10)');
  });

  it('leaves nothing of the previous theme behind', () => {
    applyTheme(findTheme('github-light'));
    applyTheme(findTheme('dracula'));
    expect(isLightTheme()).toBe(false);
    expect(root.style.colorScheme).toBe('dark');
    for (const [name, value] of Object.entries(findTheme('dracula').properties)) {
      expect(root.style.getPropertyValue(name), name).toBe(value);
    }
  });

  it('readCssVariable gives the fallback for a property nobody set', () => {
    expect(readCssVariable('--not-a-theme-property', 'fallback')).toBe('fallback');
  });
});

describe('readStoredThemeId', () => {
  it.each([
    [null, 'dark'],
    ['nord', 'nord'],
    ['no-such-theme', 'no-such-theme'],
  ])('stored %j reads as %j', (stored, expected) => {
    if (stored !== null) localStorage.setItem('morvex-theme', stored);
    expect(readStoredThemeId()).toBe(expected);
  });
});
