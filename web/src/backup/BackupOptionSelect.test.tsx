// @vitest-environment jsdom
// The backup dialog's option list on the real component: opening and choosing, the label of a value
// the list lacks, closing by a press outside and by Escape (which the dialog then ignores), and a
// disabled control that stays shut. Placement and the chevron's turn are the browser suite's.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { BackupOptionSelect } from './BackupOptionSelect';
import { backupContentOptions } from './backupOptions';

afterEach(cleanup);

function Select({ initial = 'all', disabled = false }: { initial?: string; disabled?: boolean }) {
  const [value, setValue] = useState(initial);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  return (
    <>
      <span id="content-heading">Content</span>
      <BackupOptionSelect
        value={value}
        options={backupContentOptions}
        open={open}
        onOpenChange={setOpen}
        onChange={setValue}
        disabled={disabled || busy}
        labelledBy="content-heading"
      />
      <button type="button">elsewhere</button>
      <button type="button" onClick={() => setBusy((was) => !was)}>
        run
      </button>
    </>
  );
}

const button = () => screen.getByRole('button', { name: 'Content' });
const shown = () => ({
  expanded: button().getAttribute('aria-expanded'),
  open: document.querySelector('.br-select')!.classList.contains('br-select--open'),
  label: button().textContent,
  options: screen.queryAllByRole('option').map((option) => `${option.textContent}${option.getAttribute('aria-selected') === 'true' ? ' (selected)' : ''}`),
});

describe('the backup option list', () => {
  it('opens on a click with the current option marked, and a choice sets the value and closes it', () => {
    render(<Select />);
    expect(shown()).toEqual({ expanded: 'false', open: false, label: 'All content', options: [] });
    fireEvent.click(button());
    expect(shown()).toEqual({ expanded: 'true', open: true, label: 'All content', options: ['All content (selected)', 'Schema only', 'Data only'] });
    expect(document.querySelector('.br-select-option--selected')?.textContent).toBe('All content');
    fireEvent.click(screen.getByRole('option', { name: 'Schema only' }));
    expect(shown()).toEqual({ expanded: 'false', open: false, label: 'Schema only', options: [] });
    fireEvent.click(button());
    fireEvent.click(button());
    expect(shown().open).toBe(false);
  });

  it('shows the first option for a value the list does not hold', () => {
    render(<Select initial="everything" />);
    expect(shown().label).toBe('All content');
    fireEvent.click(button());
    expect(shown().options[0]).toBe('All content (selected)');
  });

  it('closes on a press outside and on Escape, whose default action it suppresses, but not on a press inside', () => {
    render(<Select />);
    fireEvent.click(button());
    fireEvent.mouseDown(screen.getByRole('option', { name: 'Data only' }));
    expect(shown().open).toBe(true);
    fireEvent.mouseDown(screen.getByRole('button', { name: 'elsewhere' }));
    expect(shown().open).toBe(false);

    fireEvent.click(button());
    // fireEvent answers false when a listener suppressed the default action.
    expect(fireEvent.keyDown(document.body, { key: 'Escape' })).toBe(false);
    expect(shown().open).toBe(false);
    // Closed, Escape is left to the dialog.
    expect(fireEvent.keyDown(document.body, { key: 'Escape' })).toBe(true);
  });

  it('closes when focus leaves it, but not when focus moves to one of its options', () => {
    render(<Select />);
    fireEvent.click(button());
    const option = screen.getByRole('option', { name: 'Data only' });
    fireEvent.blur(button(), { relatedTarget: option });
    expect(shown().open).toBe(true);
    fireEvent.blur(option, { relatedTarget: screen.getByRole('button', { name: 'elsewhere' }) });
    expect(shown().open).toBe(false);
  });

  it('closes when disabled while open, and stays shut once enabled again', () => {
    render(<Select />);
    fireEvent.click(button());
    fireEvent.click(screen.getByRole('button', { name: 'run' }));
    expect(shown().open).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'run' }));
    expect(shown()).toMatchObject({ expanded: 'false', open: false, options: [] });
  });

  it('does not open while disabled', () => {
    render(<Select disabled />);
    expect((button() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(button());
    expect(shown()).toMatchObject({ expanded: 'false', open: false, options: [] });
  });
});
