// @vitest-environment jsdom
// The status bar inside the real root: the readings' formats and their state without a bridge, the
// theme picker and the settings menu (focus, keys, wrap-around, outside presses, what choosing
// does), the shortcuts button and Ctrl+?. Polling against the backend is checked in the built page
// (tests/browser/statusBar.test.ts).
import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { formatCpu, formatMemory } from './ResourceMeter';
import { startRoot, useRootTestPage } from './rootTestPage';

const root = document.documentElement;
// eslint-disable-next-line react-hooks/rules-of-hooks -- the test runner's fixture, not a React hook
useRootTestPage();

const start = (themeId?: string) => startRoot(themeId === undefined ? {} : { 'morvex-theme': themeId });

const button = (name: string) => screen.getByRole('button', { name });
const focusedText = () => document.activeElement?.textContent;
const key = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
const menu = (name: string) => screen.queryByRole('menu', { name });

describe('resource readings', () => {
  it.each([
    [0, '0.0 MB'],
    [512.25, '512.3 MB'],
    [1023.96, '1024.0 MB'],
    [1024, '1.00 GB'],
    [1536, '1.50 GB'],
  ])('%f megabytes show as %s', (megabytes, text) => {
    expect(formatMemory(megabytes)).toBe(text);
  });

  it.each([
    [0, '0.0%'],
    [12.34, '12.3%'],
    [250, '250.0%'],
  ])('%f percent processor use shows as %s', (percent, text) => {
    expect(formatCpu(percent)).toBe(text);
  });

  it('keep the zero reading while the backend cannot be reached', async () => {
    start();
    await act(async () => {});
    const readings = [...document.querySelectorAll('.statusbar-left .statusbar-resource')];
    expect(readings.map((item) => [item.getAttribute('title'), item.textContent])).toEqual([
      ['Memory Usage', '0.0 MB'],
      ['CPU Usage', '0.0%'],
    ]);
  });
});

describe('theme picker', () => {
  const themeButton = () => button('Change theme');
  const open = () => fireEvent.click(themeButton());

  it('opens on the current theme, moves through both groups as one menu, and wraps', () => {
    start('github-light');
    expect(themeButton().getAttribute('aria-haspopup')).toBe('menu');
    expect(themeButton().getAttribute('aria-expanded')).toBe('false');
    open();
    expect(themeButton().getAttribute('aria-expanded')).toBe('true');
    const items = screen.getAllByRole('menuitemradio');
    expect(items.map((item) => item.textContent)).toEqual([
      'Default Dark',
      'Dracula',
      'Nord',
      'Monokai',
      'One Dark',
      'Catppuccin Mocha',
      'GitHub Dark',
      'Solarized Dark',
      'Default Light',
      'GitHub Light',
      'Solarized Light',
    ]);
    expect(screen.getByRole('group', { name: 'Light' }).contains(document.activeElement)).toBe(true);
    expect(focusedText()).toBe('GitHub Light');
    expect(items.filter((item) => item.getAttribute('aria-checked') === 'true')).toEqual([document.activeElement]);
    expect(items.every((item) => item.tabIndex === -1)).toBe(true);

    const path: string[] = [];
    for (const step of ['ArrowDown', 'ArrowDown', 'ArrowUp', 'End', 'Home', 'ArrowUp']) {
      key(step);
      path.push(focusedText()!);
    }
    expect(path).toEqual(['Solarized Light', 'Default Dark', 'Solarized Light', 'Solarized Light', 'Default Dark', 'Solarized Light']);
  });

  it('applies and stores the chosen theme, closes, and gives the focus back to its button', () => {
    start();
    open();
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'Solarized Light' }));
    expect(menu('Theme')).toBeNull();
    expect(document.activeElement).toBe(themeButton());
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(root.style.getPropertyValue('--bg-primary')).toBe('#fdf6e3');
    expect(localStorage.getItem('morvex-theme')).toBe('solarized-light');
    open();
    expect(focusedText()).toBe('Solarized Light');
  });

  it('with a stored id that names no theme, checks nothing and focuses the first', () => {
    start('no-such-theme');
    open();
    expect(screen.getAllByRole('menuitemradio').some((item) => item.getAttribute('aria-checked') === 'true')).toBe(false);
    expect(focusedText()).toBe('Default Dark');
  });

  it.each([
    ['Escape', true],
    ['Tab', false],
  ])('%s closes it (the focus back on the button: %s)', (closingKey, focusBack) => {
    start();
    open();
    const event = fireEvent.keyDown(document.activeElement!, { key: closingKey });
    expect(menu('Theme')).toBeNull();
    expect(document.activeElement === themeButton()).toBe(focusBack);
    // Tab lets the browser move the focus on; Escape is kept from reaching anything else.
    expect(event).toBe(closingKey === 'Tab');
  });

  it('closes on a press outside, not on one inside, and toggles from its button', () => {
    start();
    open();
    fireEvent.mouseDown(screen.getByRole('group', { name: 'Dark' }));
    expect(menu('Theme')).not.toBeNull();
    fireEvent.mouseDown(document.querySelector('.main-content')!);
    expect(menu('Theme')).toBeNull();
    open();
    fireEvent.mouseDown(themeButton());
    fireEvent.click(themeButton());
    expect(menu('Theme')).toBeNull();
  });
});

describe('settings menu', () => {
  const gear = () => button('Settings');
  const open = () => fireEvent.click(gear());

  it('offers the two entries, the first focused, and Escape returns to the gear', () => {
    start();
    open();
    expect(screen.getByRole('group', { name: 'Settings' })).toBeTruthy();
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Preferences', 'SSH known hosts']);
    expect(document.activeElement).toBe(screen.getByTestId('preferences-menu-item'));
    key('ArrowUp');
    expect(focusedText()).toBe('SSH known hosts');
    key('Escape');
    expect(menu('Settings')).toBeNull();
    expect(document.activeElement).toBe(gear());
  });

  it.each([
    ['Preferences', 'Preferences', 'Done'],
    ['SSH known hosts', 'SSH known hosts', 'Close'],
  ])('%s opens its dialog, which hands the focus back to the gear when it closes', async (item, dialogName, closeName) => {
    start();
    open();
    fireEvent.click(screen.getByRole('menuitem', { name: item }));
    expect(menu('Settings')).toBeNull();
    const dialog = await screen.findByRole('dialog', { name: new RegExp(dialogName) });
    fireEvent.click(
      [...dialog.querySelectorAll('button')].find((candidate) => candidate.textContent === closeName || candidate.getAttribute('aria-label') === closeName)!,
    );
    expect(screen.queryByRole('dialog', { name: new RegExp(dialogName) })).toBeNull();
    expect(document.activeElement).toBe(gear());
  });

  it('is independent of the theme picker: opening one closes the other through the outside press', () => {
    start();
    fireEvent.click(button('Change theme'));
    fireEvent.mouseDown(gear());
    fireEvent.click(gear());
    expect(menu('Theme')).toBeNull();
    expect(menu('Settings')).not.toBeNull();
  });
});

describe('keyboard shortcuts', () => {
  const dialog = () => screen.queryByRole('dialog', { name: 'Keyboard Shortcuts' });

  it('opens from the bar’s button, toggles with Ctrl+?, and closes with Escape', async () => {
    start();
    const shortcuts = button('Keyboard shortcuts');
    expect(shortcuts.getAttribute('title')).toBe('Keyboard Shortcuts (Ctrl+?)');
    fireEvent.click(shortcuts);
    expect(await screen.findByRole('dialog', { name: 'Keyboard Shortcuts' })).not.toBeNull();
    fireEvent.keyDown(window, { key: '?', ctrlKey: true, shiftKey: true });
    expect(dialog()).toBeNull();
    fireEvent.keyDown(window, { key: '?', ctrlKey: true, shiftKey: true });
    expect(dialog()).not.toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(dialog()).toBeNull();
  });
});
