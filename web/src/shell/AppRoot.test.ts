// @vitest-environment jsdom
// The root applies the stored theme, fonts and zoom at start, follows font changes, drives the zoom
// from the keys and wheel, and shows the toasts; it loads the saved connections once, and outside the
// application window its title bar does nothing. Layout, drags and the shell's calls are checked in
// the built page (tests/browser/appRoot.test.ts).
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { connectionStore } from '../lib/connectionStore';
import { defaultSettings, settingsStore } from '../lib/settingsStore';
import { toastStore } from '../lib/toastStore';
import { startRoot, useRootTestPage } from './rootTestPage';

const root = document.documentElement;

// eslint-disable-next-line react-hooks/rules-of-hooks -- the test runner's fixture, not a React hook
useRootTestPage();

afterEach(() => {
  for (const toast of toastStore.getState().toasts) toastStore.getState().removeToast(toast.id);
  settingsStore.setState({ settings: { ...defaultSettings } });
  vi.useRealTimers();
});

const appliedZoom = () => root.style.getPropertyValue('zoom');
const ctrl = (key: string, repeat = false) => fireEvent.keyDown(window, { key, ctrlKey: true, repeat });

describe('theme at start', () => {
  it.each([
    [{}, 'dark', '#1e1e22', 'dark'],
    [{ 'morvex-theme': 'solarized-light' }, 'light', '#fdf6e3', 'solarized-light'],
    [{ 'morvex-theme': 'no-such-theme' }, 'dark', '#1e1e22', 'no-such-theme'],
  ])('stored %o shows %s (%s) and keeps %j stored', (stored, group, background, kept) => {
    startRoot(stored);
    expect(root.getAttribute('data-theme')).toBe(group);
    expect(root.style.colorScheme).toBe(group);
    expect(root.style.getPropertyValue('--bg-primary')).toBe(background);
    expect(localStorage.getItem('morvex-theme')).toBe(kept);
  });
});

describe('zoom', () => {
  it.each([
    [{}, '110%'],
    [{ 'morvex-zoom': '135' }, '135%'],
    [{ 'morvex-zoom': '300' }, '200%'],
    [{ 'morvex-zoom': '0' }, '110%'],
  ])('stored %o starts at %s, without the indicator', (stored, expected) => {
    startRoot(stored);
    expect(appliedZoom()).toBe(expected);
    expect(screen.queryByRole('button', { name: /^Zoom/ })).toBeNull();
  });

  it.each([
    ['170', '=', 6, '200'],
    ['100', '+', 1, '110'],
    ['55', '-', 1, '50'],
    ['150', '0', 1, '110'],
  ])('from %s%%, Ctrl+%s %i times ends at %s%%, stored', (from, key, times, expected) => {
    startRoot({ 'morvex-zoom': from });
    for (let i = 0; i < times; i++) ctrl(key);
    expect(appliedZoom()).toBe(`${expected}%`);
    expect(localStorage.getItem('morvex-zoom')).toBe(expected);
  });

  it('takes a held key once, and only with Ctrl', () => {
    startRoot({ 'morvex-zoom': '100' });
    expect(ctrl('=')).toBe(false); // the web view's own handling was prevented
    ctrl('=', true);
    ctrl('=', true);
    fireEvent.keyDown(window, { key: '=', metaKey: true });
    expect(appliedZoom()).toBe('110%');
  });

  it('zooms with Ctrl+wheel instead of the web view, and leaves a plain wheel alone', () => {
    startRoot({ 'morvex-zoom': '100' });
    const down = new WheelEvent('wheel', { deltaY: 120, ctrlKey: true, cancelable: true });
    window.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    expect(appliedZoom()).toBe('90%');

    const plain = new WheelEvent('wheel', { deltaY: 120, cancelable: true });
    window.dispatchEvent(plain);
    expect(plain.defaultPrevented).toBe(false);
    expect(appliedZoom()).toBe('90%');
  });

  it('shows the indicator until 1.5 s after the last change; clicking it resets', () => {
    vi.useFakeTimers();
    startRoot({ 'morvex-zoom': '100' });
    ctrl('=');
    act(() => vi.advanceTimersByTime(1000));
    ctrl('=');
    act(() => vi.advanceTimersByTime(1000));
    const indicator = screen.getByRole('button', { name: 'Zoom 120%. Reset zoom' });
    expect(indicator.textContent).toBe('120%');

    fireEvent.click(indicator);
    expect(appliedZoom()).toBe('110%');
    act(() => vi.advanceTimersByTime(1499));
    expect(screen.queryByRole('button', { name: /^Zoom/ })).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('button', { name: /^Zoom/ })).toBeNull();
  });
});

describe('fonts', () => {
  const fontProperty = (name: string) => root.style.getPropertyValue(name);

  it('applies the current settings at start and every later change', () => {
    settingsStore.setState({ settings: { ...defaultSettings, uiFontFamily: 'Inter', uiFontSize: 16 } });
    startRoot();
    expect(fontProperty('--font-sans')).toMatch(/^"Inter", "Fira Sans"/);
    expect(fontProperty('--ui-font-size')).toBe('16px');
    expect(fontProperty('--editor-font-size')).toBe('14px');

    act(() => settingsStore.getState().setEditorFontSize(20));
    expect(fontProperty('--editor-font-size')).toBe('20px');
    act(() => settingsStore.getState().setEditorFontFamily('Menlo'));
    expect(fontProperty('--font-mono')).toMatch(/^"Menlo", "JetBrains Mono"/);

    act(() => settingsStore.getState().resetToDefaults());
    expect(fontProperty('--font-sans')).toBe('');
    expect(fontProperty('--font-mono')).toBe('');
    expect(fontProperty('--ui-font-size')).toBe('13px');
    expect(fontProperty('--editor-font-size')).toBe('14px');
  });

  it('stops following the store once the root is gone', () => {
    startRoot();
    cleanup();
    act(() => settingsStore.getState().setUiFontSize(17));
    expect(fontProperty('--ui-font-size')).toBe('13px');
  });
});

describe('start-up', () => {
  it('loads the saved connections once, and keeps a failure in the store', async () => {
    const load = connectionStore.getState().loadConnections;
    let calls = 0;
    connectionStore.setState({
      loadConnections: () => {
        calls += 1;
        return load();
      },
    });
    try {
      startRoot();
      act(() => ctrl('=')); // a later render does not load again
      await vi.waitFor(() => expect(connectionStore.getState().error).toBeTruthy());
      expect(calls).toBe(1);
      expect(screen.getByRole('heading', { name: 'Welcome to Morvex' })).toBeTruthy();
    } finally {
      connectionStore.setState({ loadConnections: load });
    }
  });
});

describe('connection dialog', () => {
  it('opens from the welcome screen and closes through its own close request', async () => {
    startRoot();
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'New Connection' }));
    const dialog = await screen.findByRole('dialog');
    // Set up, the dialog holds the focus, and from then on it answers Escape.
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('title bar outside the application window', () => {
  it('leaves every control without effect and without an error', () => {
    const failures: unknown[] = [];
    const onError = (event: ErrorEvent) => failures.push(event.error);
    window.addEventListener('error', onError);
    try {
      startRoot();
      const maximize = screen.getByRole('button', { name: 'Maximize' });
      for (const name of ['Minimize', 'Maximize', 'Close']) fireEvent.click(screen.getByRole('button', { name }));
      fireEvent.mouseDown(document.querySelector('.titlebar')!, { button: 0, detail: 2 });
      expect(maximize.getAttribute('aria-label')).toBe('Maximize');
      expect(failures).toEqual([]);
    } finally {
      window.removeEventListener('error', onError);
    }
  });
});

describe('toasts', () => {
  it('shows every toast added anywhere in the page, in the order added', () => {
    startRoot();
    act(() => {
      toastStore.getState().addToast('Saved');
      toastStore.getState().addToast('Connection lost', 'error');
    });
    const messages = [...document.querySelectorAll('.toast-container .toast-message')].map((node) => node.textContent);
    expect(messages).toEqual(['Saved', 'Connection lost']);
    expect(screen.getByTestId('toast-error').getAttribute('role')).toBe('alert');
  });
});

describe('shared control styles', () => {
  it('are imported by the root and by no other module', () => {
    const sourceRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
    const importers = readdirSync(sourceRoot, { recursive: true, encoding: 'utf8' })
      .filter((file) => /\.tsx?$/.test(file) && !/\.test\.tsx?$/.test(file))
      .filter((file) => /import\s+['"][^'"]*\/controls\.css['"]/.test(readFileSync(join(sourceRoot, file), 'utf8')))
      .map((file) => file.split('\\').join('/'));
    expect(importers).toEqual(['shell/AppRoot.tsx']);
  });
});
