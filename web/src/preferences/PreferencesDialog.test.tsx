// @vitest-environment jsdom
// The preferences dialog edits the store directly: size fields clamp, reset clears the root's fonts.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { applyFontSettings, settingsStore } from '../lib/settingsStore';
import { PreferencesDialog } from './PreferencesDialog';

afterEach(() => {
  cleanup();
  act(() => settingsStore.getState().resetToDefaults());
});

const sizeInput = () => document.querySelector<HTMLInputElement>('.preferences-size-input')!;

describe('PreferencesDialog', () => {
  it.each([
    ['interface', '30', 'uiFontSize', 18],
    ['editor', '11.6', 'editorFontSize', 11],
  ] as const)('in the %s section, %s stores %i and the field shows it', (section, typed, field, stored) => {
    render(<PreferencesDialog onClose={() => {}} />);
    fireEvent.click(screen.getByTestId(`preferences-nav-${section}`));
    fireEvent.change(sizeInput(), { target: { value: typed } });
    expect(settingsStore.getState().settings[field]).toBe(stored);
    fireEvent.blur(sizeInput());
    expect(sizeInput().value).toBe(String(stored));
  });

  it('a size typed key by key is stored as typed, not clamped at its first digit', () => {
    render(<PreferencesDialog onClose={() => {}} />);
    sizeInput().focus();
    fireEvent.change(sizeInput(), { target: { value: '1' } });
    expect(sizeInput().value).toBe('1');
    fireEvent.change(sizeInput(), { target: { value: '15' } });
    expect(settingsStore.getState().settings.uiFontSize).toBe(15);
    fireEvent.blur(sizeInput());
    expect(sizeInput().value).toBe('15');
  });

  it('an emptied size field changes nothing', () => {
    render(<PreferencesDialog onClose={() => {}} />);
    fireEvent.change(sizeInput(), { target: { value: '16' } });
    fireEvent.change(sizeInput(), { target: { value: '' } });
    expect(settingsStore.getState().settings.uiFontSize).toBe(16);
  });

  it('shows a stored family the list does not offer by its name', () => {
    act(() => settingsStore.getState().setUiFontFamily('Comic Neue'));
    render(<PreferencesDialog onClose={() => {}} />);
    expect(document.querySelector('.preferences-font-select .cs-trigger')?.textContent).toBe('Comic Neue');
  });

  it('"Reset to defaults" removes the custom families from the root and restores 13 and 14 pixels', () => {
    act(() => {
      settingsStore.getState().setUiFontFamily('Inter');
      settingsStore.getState().setEditorFontFamily('Menlo');
      settingsStore.getState().setEditorFontSize(20);
    });
    applyFontSettings(settingsStore.getState().settings);
    render(<PreferencesDialog onClose={() => {}} />);
    fireEvent.click(screen.getByText('Reset to defaults'));
    applyFontSettings(settingsStore.getState().settings);
    const style = document.documentElement.style;
    expect([style.getPropertyValue('--font-sans'), style.getPropertyValue('--font-mono')]).toEqual(['', '']);
    expect([style.getPropertyValue('--ui-font-size'), style.getPropertyValue('--editor-font-size')]).toEqual(['13px', '14px']);
  });
});
