// @vitest-environment jsdom
// The shortcuts list: every group as a captioned table in order, each key as its own cap, "⌘" for
// Ctrl on a Mac only, and the close button.
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { KeyboardShortcutsDialog } from './KeyboardShortcutsDialog';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function rows() {
  return Array.from(document.querySelectorAll('.keyboard-shortcuts-table'), (table) => ({
    group: table.querySelector('caption')?.textContent,
    rows: Array.from(table.querySelectorAll('tbody tr'), (row) => [
      Array.from(row.querySelectorAll('.keyboard-key'), (key) => key.textContent).join(' '),
      row.querySelector('.keyboard-shortcuts-desc')?.textContent,
    ]),
  }));
}

describe('KeyboardShortcutsDialog', () => {
  it('lists the groups in order with one cap per key', () => {
    render(<KeyboardShortcutsDialog onClose={() => {}} />);
    const dialog = screen.getByRole('dialog', { name: 'Keyboard Shortcuts' });
    expect(dialog.classList.contains('keyboard-shortcuts-dialog')).toBe(true);
    const listed = rows();
    expect(listed.map((table) => [table.group, table.rows.length])).toEqual([
      ['Query editor', 6],
      ['Tabs', 2],
      ['Explorer', 5],
      ['Window', 5],
    ]);
    expect(listed[0].rows[3]).toEqual(['Ctrl Shift F', 'Format SQL']);
    expect(listed[2].rows[0]).toEqual(['↑ ↓', 'Move between items']);
    expect(listed[3].rows[0]).toEqual(['Ctrl ?', 'Show keyboard shortcuts']);
  });

  it.each([
    ['MacIntel', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', '⌘ N'],
    ['', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', '⌘ N'],
    ['Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64)', 'Ctrl N'],
    ['Win32', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Ctrl N'],
  ])('on platform %j (%s) shows the new-tab keys as %s', (platform, userAgent, keys) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent);
    render(<KeyboardShortcutsDialog onClose={() => {}} />);
    expect(rows()[1].rows[0]).toEqual([keys, 'New query tab']);
    // Only Ctrl changes: the other keys keep their caps.
    expect(rows()[0].rows[3][0]).toBe(keys.startsWith('⌘') ? '⌘ Shift F' : 'Ctrl Shift F');
  });

  it('closes from its close button and from Escape', () => {
    const onClose = vi.fn();
    render(<KeyboardShortcutsDialog onClose={onClose} />);
    const dialog = screen.getByRole('dialog', { name: 'Keyboard Shortcuts' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
