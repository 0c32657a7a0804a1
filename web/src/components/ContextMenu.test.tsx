// @vitest-environment jsdom
// Keyboard, closing order and placement of the right-click menu, on the real component.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyZoom } from '../lib/zoom';
import { ContextMenu, type MenuItem } from './ContextMenu';
import { Dialog } from './Dialog';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  document.documentElement.removeAttribute('style');
  document.body.removeAttribute('style');
});

const items: MenuItem[] = [
  { label: 'Open' },
  { label: '---' },
  { label: 'Copy name' },
  { label: 'Export', children: [{ label: 'CSV' }, { label: 'JSON' }] },
  { label: 'Drop', separator: true },
  { label: 'Refresh' },
];

const focused = () => document.activeElement?.textContent;

function openMenu(menuItems = items, onClose = () => {}) {
  return render(<ContextMenu x={10} y={10} items={menuItems} onClose={onClose} label="Table" />);
}

describe('ContextMenu keys', () => {
  it('focuses the first item and moves with Up, Down, Home and End, wrapping at both ends', async () => {
    const user = userEvent.setup();
    openMenu();
    expect(focused()).toBe('Open');
    const steps: [string, string][] = [
      ['{ArrowUp}', 'Refresh'],
      ['{ArrowDown}', 'Open'],
      ['{ArrowDown}', 'Copy name'],
      ['{ArrowDown}', 'Export'],
      ['{End}', 'Refresh'],
      ['{Home}', 'Open'],
    ];
    for (const [key, expected] of steps) {
      await user.keyboard(key);
      expect(focused()).toBe(expected);
    }
    expect(screen.queryAllByRole('separator')).toHaveLength(2);
  });

  it('opens a submenu with Right arrow, moves inside it, and closes only it with Escape or Left arrow', async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    openMenu(items, onClose);
    await user.keyboard('{End}{ArrowUp}');
    const trigger = screen.getByRole('menuitem', { name: 'Export' });
    expect(document.activeElement).toBe(trigger);
    expect(trigger.getAttribute('aria-haspopup')).toBe('menu');

    for (const closeKey of ['{Escape}', '{ArrowLeft}']) {
      await user.keyboard('{ArrowRight}');
      expect(trigger.getAttribute('aria-expanded')).toBe('true');
      expect(focused()).toBe('CSV');
      await user.keyboard('{ArrowDown}');
      expect(focused()).toBe('JSON');
      await user.keyboard('{ArrowDown}');
      expect(focused()).toBe('CSV');
      await user.keyboard(closeKey);
      expect(trigger.getAttribute('aria-expanded')).toBe('false');
      expect(document.activeElement).toBe(trigger);
    }
    expect(onClose).not.toHaveBeenCalled();

    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each(['{Enter}', ' '])('opens a submenu with %j on its item', async (key) => {
    const user = userEvent.setup();
    openMenu();
    screen.getByRole('menuitem', { name: 'Export' }).focus();
    await user.keyboard(key);
    expect(focused()).toBe('CSV');
  });

  it('moves into an already open submenu when its item is clicked again or takes Right arrow', async () => {
    const user = userEvent.setup();
    openMenu();
    const trigger = screen.getByRole('menuitem', { name: 'Export' });
    await user.click(trigger);
    expect(focused()).toBe('CSV');
    await user.click(trigger);
    expect(focused()).toBe('CSV');
    act(() => trigger.focus());
    await user.keyboard('{ArrowRight}');
    expect(focused()).toBe('CSV');
  });

  it('closes on Tab and hands the focus back', async () => {
    const user = userEvent.setup();
    const opener = document.createElement('button');
    document.body.append(opener);
    const onClose = vi.fn();
    render(<ContextMenu x={10} y={10} items={items} onClose={onClose} returnFocusTo={opener} />);
    await user.keyboard('{Tab}');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it('takes Escape for itself inside a dialog', async () => {
    const user = userEvent.setup();
    const closeDialog = vi.fn();
    function DialogWithMenu() {
      const [menuOpen, setMenuOpen] = useState(false);
      return (
        <Dialog onClose={closeDialog} label="Host">
          <button type="button" onClick={() => setMenuOpen(true)}>
            Actions
          </button>
          {menuOpen && <ContextMenu x={10} y={10} items={items} onClose={() => setMenuOpen(false)} />}
        </Dialog>
      );
    }
    render(<DialogWithMenu />);
    await user.click(screen.getByText('Actions'));
    expect(focused()).toBe('Open');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(closeDialog).not.toHaveBeenCalled();
  });
});

describe('ContextMenu closing', () => {
  it('closes and hands the focus back before the chosen action runs', async () => {
    const user = userEvent.setup();
    const opener = document.createElement('button');
    document.body.append(opener);
    const events: string[] = [];
    const menuItems: MenuItem[] = [
      { label: 'Rename', action: () => events.push(`action, focus on ${focused()}`) },
      { label: 'Export', children: [{ label: 'CSV', action: () => events.push('csv') }] },
    ];
    render(<ContextMenu x={10} y={10} items={menuItems} onClose={() => events.push('close')} returnFocusTo={opener} />);
    opener.textContent = 'opener';
    await user.keyboard('{Enter}');
    expect(events).toEqual(['close', 'action, focus on opener']);

    events.length = 0;
    await user.click(screen.getByRole('menuitem', { name: 'Export' }));
    await user.click(screen.getByRole('menuitem', { name: 'CSV' }));
    expect(events).toEqual(['close', 'csv']);
    opener.remove();
  });

  it('closes on a click or a right click on the backdrop, keeping the browser menu away', () => {
    const onClose = vi.fn();
    openMenu(items, onClose);
    const backdrop = document.querySelector('.context-backdrop')!;
    fireEvent.click(backdrop);
    expect(fireEvent.contextMenu(backdrop)).toBe(false);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('ContextMenu item tones', () => {
  it('marks danger and link items, draws an icon before the label and keeps labels as text', () => {
    openMenu([
      { label: 'Copy' },
      { label: 'Delete row', tone: 'danger', icon: <svg data-testid="trash" /> },
      { label: 'Jump to "<b>users</b>"', tone: 'link', icon: <svg data-testid="link" /> },
    ]);
    const [plain, danger, link] = screen.getAllByRole('menuitem');
    expect([plain.className, danger.className, link.className]).toEqual(['', 'context-menu-danger', 'context-menu-fk']);
    expect(danger.querySelector('svg')?.nextSibling?.textContent).toBe('Delete row');
    expect(link.textContent).toBe('Jump to "<b>users</b>"');
    expect(link.querySelector('b')).toBeNull();
  });
});

describe('ContextMenu placement', () => {
  // jsdom lays nothing out: the menu gets a fixed size so the placement has something to keep inside.
  function sizeMenus(width: number, height: number) {
    const size = (dimension: number) =>
      function (this: HTMLElement) {
        return this.classList.contains('context-menu') ? dimension : 0;
      };
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(size(width));
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(size(height));
  }

  const menuBox = () => {
    const style = document.querySelector<HTMLElement>('.context-menu')!.style;
    return { left: style.left, top: style.top };
  };

  // The window is 1024 by 768 pixels; at 150 % the page's layout sees 682.67 by 512.
  it.each([
    ['in the open, at 100 %', 100, 300, 200, { left: '300px', top: '200px' }],
    ['near the bottom-right corner, at 100 %', 100, 1000, 700, { left: '824px', top: '568px' }],
    ['in the open, at 150 %', 150, 300, 200, { left: '300px', top: '200px' }],
    ['near the bottom-right corner, at 150 %', 150, 600, 450, { left: `${1024 / 1.5 - 200}px`, top: '312px' }],
    ['taller than the window, at 200 %', 200, 20, 300, { left: '20px', top: '4px' }],
  ])('%s', (_case, zoom, x, y, expected) => {
    applyZoom(zoom);
    sizeMenus(200, zoom === 200 ? 400 : 200);
    render(<ContextMenu x={x} y={y} items={items} onClose={() => {}} />);
    expect(menuBox()).toEqual(expected);
  });

  it('moves when it is reopened at another point', () => {
    sizeMenus(200, 200);
    const { rerender } = render(<ContextMenu x={1000} y={10} items={items} onClose={() => {}} />);
    expect(menuBox()).toEqual({ left: '824px', top: '10px' });
    act(() => rerender(<ContextMenu x={50} y={60} items={items} onClose={() => {}} />));
    expect(menuBox()).toEqual({ left: '50px', top: '60px' });
  });
});
