// The polling of one monitoring panel: while enabled and its tab is shown, at the panel's
// interval. Invariant: one polled fetch of a panel at a time, also across a pause and resume
// (which starts a new schedule while the old schedule's fetch may still be running).
import { useCallback, useEffect, useRef } from 'react';
import { useIsActiveTab } from '../lib/activeTab';
import { usePolling } from '../lib/usePolling';

export function usePanelPolling(fetch: () => Promise<unknown>, interval: number, enabled: boolean): void {
  const active = useIsActiveTab();
  const running = useRef<Promise<unknown> | null>(null);
  const latest = useRef(fetch);
  latest.current = fetch;
  const tick = useCallback(() => {
    if (running.current) return running.current;
    const pending = latest.current().finally(() => {
      running.current = null;
    });
    running.current = pending;
    return pending;
  }, []);
  usePolling(tick, interval, enabled && active);
}

/** A reader of whether the asking component is still mounted, for dropping late answers. */
export function useMounted(): () => boolean {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback(() => mounted.current, []);
}
