// @vitest-environment jsdom
// Keyboard and focus rules of the modal frame and the confirmation, on the real components.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { toastStore } from '../lib/toastStore';
import { ConfirmDialog } from './ConfirmDialog';
import { CopyableError } from './CopyableError';
import { Dialog } from './Dialog';
import { ToastContainer } from './ToastContainer';

afterEach(cleanup);

function FormDialog({ onClose, busy = false, children }: { onClose: () => void; busy?: boolean; children?: ReactNode }) {
  return (
    <Dialog onClose={onClose} label="Form" busy={busy} testId="form-dialog">
      <input aria-label="Name" />
      <button type="button">Cancel</button>
      <button type="button" className="btn-primary">
        Save
      </button>
      {children}
    </Dialog>
  );
}

describe('Dialog', () => {
  it('focuses the first text field, traps Tab at both ends and gives the focus back on close', async () => {
    const user = userEvent.setup();
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const { unmount } = render(<FormDialog onClose={() => {}} />);
    const name = screen.getByLabelText('Name');
    expect(document.activeElement).toBe(name);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByText('Save'));
    await user.tab();
    expect(document.activeElement).toBe(name);
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it('gives Escape and Tab to a dialog opened from inside another until it closes', async () => {
    const user = userEvent.setup();
    const outer = vi.fn();
    const inner = vi.fn();
    function Nested() {
      const [innerOpen, setInnerOpen] = useState(false);
      return (
        <FormDialog onClose={outer}>
          <button type="button" onClick={() => setInnerOpen(true)}>
            More
          </button>
          {innerOpen && (
            <Dialog onClose={inner} label="Inner">
              <button type="button">Inner button</button>
            </Dialog>
          )}
        </FormDialog>
      );
    }
    render(<Nested />);
    await user.click(screen.getByText('More'));
    expect(document.activeElement).toBe(screen.getByText('Inner button'));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByText('Inner button'));
    await user.keyboard('{Escape}');
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });

  it('ignores Escape and overlay clicks while busy', () => {
    const onClose = vi.fn();
    const { container } = render(<FormDialog onClose={onClose} busy />);
    fireEvent.keyDown(window, { key: 'Escape' });
    const overlay = container.querySelector('.dialog-overlay')!;
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('closes on an overlay click only when the press also started on the overlay', () => {
    const onClose = vi.fn();
    const { container } = render(<FormDialog onClose={onClose} />);
    const overlay = container.querySelector('.dialog-overlay')!;
    fireEvent.mouseDown(screen.getByLabelText('Name'));
    fireEvent.click(overlay);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('takes the focus back from outside elements but leaves it in a body-rendered drop-down', () => {
    const outside = document.createElement('button');
    const dropdown = document.createElement('div');
    dropdown.className = 'cs-dropdown';
    const search = document.createElement('input');
    dropdown.append(search);
    document.body.append(outside, dropdown);
    render(<FormDialog onClose={() => {}} />);
    act(() => outside.focus());
    expect(document.activeElement).toBe(screen.getByTestId('form-dialog'));
    act(() => search.focus());
    expect(document.activeElement).toBe(search);
    outside.remove();
    dropdown.remove();
  });
});

describe('ConfirmDialog', () => {
  it('a danger confirmation opens on Cancel, so Enter cancels', async () => {
    const user = userEvent.setup();
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    render(<ConfirmDialog title="Drop table?" message="It goes." danger onConfirm={onConfirm} onCancel={onCancel} />);
    expect(document.activeElement).toBe(screen.getByText('Cancel'));
    await user.keyboard('{Enter}');
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('stays open with the failure shown, ignores a second confirm while busy, and can retry', async () => {
    const user = userEvent.setup();
    let reject = (_error: unknown) => {};
    const onConfirm = vi.fn(() => new Promise((_resolve, fail) => (reject = fail)));
    render(<ConfirmDialog title="Truncate?" message="All rows." onConfirm={onConfirm} onCancel={() => {}} />);
    const confirm = screen.getByRole('button', { name: 'Confirm' });
    await user.click(confirm);
    fireEvent.click(confirm);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('confirm-dialog').getAttribute('aria-busy')).toBe('true');
    await act(async () => reject(new Error("Couldn't truncate: permission denied")));
    expect(screen.getByRole('alert').textContent).toBe("Couldn't truncate: permission denied");
    expect(screen.getByTestId('confirm-dialog').hasAttribute('aria-busy')).toBe(false);
    await user.click(confirm);
    expect(onConfirm).toHaveBeenCalledTimes(2);
  });
});

describe('text from the database', () => {
  const hostile = '<img src=x onerror="window.__pwned = true">';

  it('stays text in a dialog, a toast and a copyable error', async () => {
    const { container } = render(
      <>
        <ConfirmDialog title={hostile} message={hostile} onConfirm={() => Promise.reject(hostile)} onCancel={() => {}} />
        <CopyableError message={hostile} />
        <ToastContainer />
      </>,
    );
    act(() => toastStore.getState().addToast(hostile, 'error'));
    await userEvent.setup().click(screen.getByRole('button', { name: 'Confirm' }));
    expect(document.querySelectorAll('img')).toHaveLength(0);
    for (const selector of ['.confirm-dialog h3', '.confirm-dialog p', '.confirm-dialog-error', '.copyable-error__text', '.toast-message']) {
      expect(container.querySelector(selector)?.textContent).toBe(hostile);
    }
    expect((window as { __pwned?: boolean }).__pwned).toBeUndefined();
    act(() => toastStore.getState().removeToast(toastStore.getState().toasts[0].id));
  });
});
