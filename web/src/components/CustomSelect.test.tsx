// @vitest-environment jsdom
// Search, closing rules and placement of the drop-down select, on the real component.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CustomSelect, dropdownPlacement, type SelectOption } from './CustomSelect';
import { Dialog } from './Dialog';

afterEach(cleanup);

const fonts: SelectOption[] = [
  { value: '', label: 'System default' },
  { value: 'Fira Sans', label: 'Fira Sans (bundled)' },
  { value: 'Inter', label: 'Inter' },
  { value: 'Noto Sans', label: 'Noto Sans' },
];

function Select({ onChange = () => {}, portal = false }: { onChange?: (value: string) => void; portal?: boolean }) {
  const [value, setValue] = useState('');
  return (
    <CustomSelect
      value={value}
      options={fonts}
      searchable
      portal={portal}
      ariaLabel="Font family"
      onChange={(next) => {
        setValue(next);
        onChange(next);
      }}
    />
  );
}

const trigger = () => screen.getByRole('button', { name: 'Font family' });
const dropdown = () => document.querySelector('.cs-dropdown');
const searchBox = () => screen.findByPlaceholderText('Search...');

describe('CustomSelect search', () => {
  it.each([
    ['one match', 'INT', 'Inter'],
    ['two matches', 'sans', undefined],
    ['no match', 'zzz', undefined],
  ])('Enter with %s (%j) chooses %j', async (_case, typed, chosen) => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Select onChange={onChange} portal />);
    await user.click(trigger());
    const search = await searchBox();
    await vi.waitFor(() => expect(document.activeElement).toBe(search));
    await user.keyboard(`${typed}{Enter}`);
    if (chosen === undefined) {
      expect(onChange).not.toHaveBeenCalled();
      expect(dropdown()).not.toBeNull();
    } else {
      expect(onChange).toHaveBeenCalledWith(chosen);
      expect(dropdown()).toBeNull();
      expect(trigger().textContent).toBe(chosen);
    }
  });

  it('shows "No matches" when the filter leaves nothing, and a fresh list when reopened', async () => {
    const user = userEvent.setup();
    render(<Select />);
    await user.click(trigger());
    await user.type(await searchBox(), 'zzz');
    expect(screen.getByText('No matches')).not.toBeNull();
    await user.click(trigger());
    await user.click(trigger());
    expect((await searchBox()).getAttribute('value')).toBe('');
    expect(screen.getAllByRole('option')).toHaveLength(fonts.length);
  });
});

describe('CustomSelect closing', () => {
  it.each([false, true])('a press outside closes it (portal: %s), a press inside does not', async (portal) => {
    const user = userEvent.setup();
    render(
      <>
        <Select portal={portal} />
        <p>Elsewhere</p>
      </>,
    );
    await user.click(trigger());
    await user.click(await searchBox());
    expect(dropdown()).not.toBeNull();
    fireEvent.mouseDown(screen.getByText('Elsewhere'));
    expect(dropdown()).toBeNull();
  });

  it.each([false, true])('Escape closes it and not the dialog around it (portal: %s)', async (portal) => {
    const user = userEvent.setup();
    const closeDialog = vi.fn();
    render(
      <Dialog onClose={closeDialog} label="Preferences">
        <Select portal={portal} />
      </Dialog>,
    );
    await user.click(trigger());
    const search = await searchBox();
    await vi.waitFor(() => expect(document.activeElement).toBe(search));
    await user.keyboard('{Escape}');
    expect(dropdown()).toBeNull();
    expect(closeDialog).not.toHaveBeenCalled();
    await user.keyboard('{Escape}');
    expect(closeDialog).toHaveBeenCalledTimes(1);
  });
});

describe('CustomSelect focus', () => {
  it.each([
    ['Escape', 'int{Escape}'],
    ['Enter', 'int{Enter}'],
  ])('goes back to the trigger when %s closes the drop-down from the search box', async (_key, keys) => {
    const user = userEvent.setup();
    render(<Select portal />);
    await user.click(trigger());
    const search = await searchBox();
    await vi.waitFor(() => expect(document.activeElement).toBe(search));
    await user.keyboard(keys);
    expect(dropdown()).toBeNull();
    expect(document.activeElement).toBe(trigger());
  });

  it('goes back to the trigger after an option is clicked', async () => {
    const user = userEvent.setup();
    render(<Select portal />);
    await user.click(trigger());
    await user.click(screen.getByRole('option', { name: 'Noto Sans' }));
    expect(trigger().textContent).toBe('Noto Sans');
    expect(document.activeElement).toBe(trigger());
  });
});

describe('dropdownPlacement', () => {
  const triggerAt = (top: number) => ({ top, bottom: top + 28, left: 40, width: 180 });
  // In a window 600 pixels high; a list needs 240 pixels.
  it.each([
    ['plenty of room below', 100, { top: 131, bottom: 'auto' }],
    ['exactly 240 below', 329, { top: 360, bottom: 'auto' }],
    ['239 below, more above', 330, { top: 'auto', bottom: 273 }],
    ['little room either way, more below', 250, { top: 281, bottom: 'auto' }],
    ['little room either way, equal', 284.5, { top: 315.5, bottom: 'auto' }],
    ['at the bottom edge', 572, { top: 'auto', bottom: 31 }],
  ])('%s', (_case, top, expected) => {
    expect(dropdownPlacement(triggerAt(top), 600)).toEqual({ position: 'fixed', left: 40, width: 180, ...expected });
  });

  // At 150 % in a window 1024 by 768: the trigger at 40..68 of 460..488 page pixels, the window 512
  // page pixels high. Chromium reports rectangles of zoomed content in window pixels; the real
  // window's WebKit, zooming the root element, reports them in page pixels.
  it.each([
    {
      units: 'window',
      rootWidth: 1024,
      low: { x: 60, y: 690, width: 270, height: 42 },
      high: { x: 60, y: 60, width: 270, height: 42 },
    },
    {
      units: 'page',
      rootWidth: 1024 / 1.5,
      low: { x: 40, y: 460, width: 180, height: 28 },
      high: { x: 40, y: 40, width: 180, height: 28 },
    },
  ])('at 150 % zoom with rectangles in $units pixels, is placed in page pixels', ({ rootWidth, low, high }) => {
    document.documentElement.style.setProperty('zoom', '150%');
    let triggerRect = low;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const rect = this === document.documentElement ? { x: 0, y: 0, width: rootWidth, height: 768 } : triggerRect;
      return DOMRect.fromRect(rect);
    });
    try {
      render(<Select portal />);
      fireEvent.click(trigger());
      // 24 page pixels below the trigger, more above: upward, 3 above its top.
      const style = (dropdown() as HTMLElement).style;
      // The sheet's own top (below the trigger inside a dialog) must not stretch an upward list.
      expect([style.position, style.top, style.bottom, style.left, style.width]).toEqual(['fixed', 'auto', '55px', '40px', '180px']);
      act(() => {
        triggerRect = high;
        window.dispatchEvent(new Event('resize'));
      });
      expect([style.top, style.bottom]).toEqual(['71px', 'auto']);
    } finally {
      vi.restoreAllMocks();
      document.documentElement.removeAttribute('style');
    }
  });
});
