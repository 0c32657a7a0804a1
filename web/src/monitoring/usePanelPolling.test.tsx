// @vitest-environment jsdom
// A panel's polling: never a second fetch while one runs, also across pause and resume, and none
// while its tab is not the one shown.
import { renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ActiveTabContext } from '../lib/activeTab';
import { usePanelPolling } from './usePanelPolling';

describe('usePanelPolling', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
  });
  afterEach(() => vi.useRealTimers());

  it('starts no fetch on resuming while the fetch started before the pause still runs', async () => {
    let settle = () => {};
    const fetch = vi.fn(() => new Promise<void>((resolve) => (settle = resolve)));
    const { rerender } = renderHook(({ enabled }) => usePanelPolling(fetch, 2000, enabled), { initialProps: { enabled: true } });
    expect(fetch).toHaveBeenCalledTimes(1);
    rerender({ enabled: false });
    rerender({ enabled: true });
    await vi.advanceTimersByTimeAsync(6000);
    expect(fetch).toHaveBeenCalledTimes(1);
    settle();
    await vi.advanceTimersByTimeAsync(2000);
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it('fetches nothing while its tab is in the background, and at once when it is shown', async () => {
    const fetch = vi.fn(() => Promise.resolve());
    let active = false;
    const wrapper = ({ children }: { children: ReactNode }) => <ActiveTabContext.Provider value={active}>{children}</ActiveTabContext.Provider>;
    const { rerender } = renderHook(() => usePanelPolling(fetch, 2000, true), { wrapper });
    await vi.advanceTimersByTimeAsync(10000);
    expect(fetch).not.toHaveBeenCalled();
    active = true;
    rerender();
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});
