// @vitest-environment jsdom
// The error block's copy button: "Copied" for 1.5 s after a copy, unchanged when the clipboard refuses.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CopyableError } from './CopyableError';

// jsdom has no clipboard: each test installs one that keeps the text, refuses, or never answers.
type Clipboard = { writeText: (text: string) => Promise<void> } | undefined;
function installClipboard(clipboard: Clipboard) {
  Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
}

let copiedText: string | undefined;
const keepingClipboard = { writeText: async (text: string) => void (copiedText = text) };

beforeEach(() => {
  vi.useFakeTimers();
  copiedText = undefined;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  installClipboard(undefined);
});

const message = 'ERROR: relation "users" does not exist\nLINE 1: SELECT * FROM users';
const button = () => screen.getByRole('button');

async function clickCopy() {
  fireEvent.click(button());
  await act(async () => {});
}

describe('CopyableError', () => {
  it('copies the message, shows "Copied" for 1.5 s from the last copy, then "Copy error" again', async () => {
    installClipboard(keepingClipboard);
    render(<CopyableError message={message} />);
    expect(screen.getByLabelText('Error details').textContent).toBe(message);
    expect(button().textContent).toBe('Copy error');

    await clickCopy();
    expect(copiedText).toBe(message);
    expect(button().textContent).toBe('Copied');
    act(() => vi.advanceTimersByTime(1000));
    await clickCopy();
    act(() => vi.advanceTimersByTime(1499));
    expect(button().textContent).toBe('Copied');
    act(() => vi.advanceTimersByTime(1));
    expect(button().textContent).toBe('Copy error');
  });

  it.each([
    ['refuses', { writeText: () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError')) }],
    ['is missing', undefined],
  ])('stays at "Copy error", silently, when the clipboard %s', async (_case, clipboard) => {
    installClipboard(clipboard);
    render(<CopyableError message={message} />);
    await clickCopy();
    expect(button().textContent).toBe('Copy error');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('leaves no timer behind when it goes away before the clipboard answers', async () => {
    let answer = () => {};
    installClipboard({ writeText: () => new Promise<void>((resolve) => (answer = resolve)) });
    const { unmount } = render(<CopyableError message={message} />);
    fireEvent.click(button());
    unmount();
    await act(async () => answer());
    expect(vi.getTimerCount()).toBe(0);
  });
});
