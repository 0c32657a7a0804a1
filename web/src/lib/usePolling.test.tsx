// @vitest-environment jsdom
// The polling schedule: no overlap, nothing while hidden, one call on becoming visible.
import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePolling } from './usePolling';

let hidden = false;

function setHidden(value: boolean) {
  hidden = value;
  document.dispatchEvent(new Event('visibilitychange'));
}

describe('usePolling', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    hidden = false;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  });
  afterEach(() => vi.useRealTimers());

  it('calls at once and then every interval', async () => {
    const callback = vi.fn();
    renderHook(() => usePolling(callback, 1000));
    expect(callback).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(callback).toHaveBeenCalledTimes(4);
  });

  it.each([
    ['disabled', false, 1000],
    ['interval 0', true, 0],
  ])('does nothing when %s', (_label, enabled, interval) => {
    const callback = vi.fn();
    renderHook(() => usePolling(callback, interval, enabled));
    vi.advanceTimersByTime(5000);
    expect(callback).not.toHaveBeenCalled();
  });

  it('skips ticks while a slow call is pending and calls again at the next tick after it settled', async () => {
    let settle = () => {};
    const callback = vi.fn(() => new Promise<void>((resolve) => (settle = resolve)));
    renderHook(() => usePolling(callback, 1000));
    vi.advanceTimersByTime(3000);
    expect(callback).toHaveBeenCalledTimes(1);
    settle();
    await vi.advanceTimersByTimeAsync(0);
    expect(callback).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(callback).toHaveBeenCalledTimes(2);
  });

  it('keeps going after a rejected call', async () => {
    const callback = vi.fn(() => Promise.reject(new Error('down')));
    renderHook(() => usePolling(callback, 1000));
    await vi.advanceTimersByTimeAsync(2000);
    expect(callback).toHaveBeenCalledTimes(3);
  });

  it('makes no calls while hidden and one as soon as the page is shown', () => {
    const callback = vi.fn();
    renderHook(() => usePolling(callback, 1000, true, { immediate: false }));
    setHidden(true);
    vi.advanceTimersByTime(5000);
    expect(callback).not.toHaveBeenCalled();
    setHidden(false);
    expect(callback).toHaveBeenCalledTimes(1);
  });

  it('always calls the latest callback without restarting the schedule', async () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = renderHook(({ callback }) => usePolling(callback, 1000), { initialProps: { callback: first } });
    await vi.advanceTimersByTimeAsync(500);
    rerender({ callback: second });
    await vi.advanceTimersByTimeAsync(500);
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('stops on unmount', () => {
    const callback = vi.fn();
    const { unmount } = renderHook(() => usePolling(callback, 1000));
    unmount();
    vi.advanceTimersByTime(5000);
    expect(callback).toHaveBeenCalledTimes(1);
  });
});
