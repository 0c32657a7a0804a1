// Periodic calls for views that refresh while shown: never two calls of one hook at once, none
// while the page is hidden, and one as soon as it is shown again.
// Invariant: a schedule belongs to one (enabled, interval, immediate) triple; changing any of
// them ends it, and its in-flight guard with it.
import { useEffect, useRef } from 'react';

/** How often the explorer and the table view reread a catalog. */
export const schemaRefreshIntervalMs = 30000;

export interface PollingOptions {
  immediate?: boolean;
}

export function usePolling(callback: () => unknown, interval: number, enabled = true, options: PollingOptions = {}): void {
  const latest = useRef(callback);
  latest.current = callback;
  const immediate = options.immediate ?? true;

  useEffect(() => {
    if (!enabled || interval <= 0) return undefined;
    let stopped = false;
    let inFlight = false;

    const tick = () => {
      if (stopped || inFlight || document.hidden) return;
      inFlight = true;
      let pending: unknown;
      try {
        pending = latest.current();
      } catch {
        pending = undefined;
      }
      Promise.resolve(pending)
        .catch(() => undefined)
        .finally(() => {
          inFlight = false;
        });
    };
    const onVisibilityChange = () => {
      if (!document.hidden) tick();
    };

    if (immediate) tick();
    const handle = setInterval(tick, interval);
    document.addEventListener('visibilitychange', onVisibilityChange);
    return () => {
      stopped = true;
      clearInterval(handle);
      document.removeEventListener('visibilitychange', onVisibilityChange);
    };
  }, [enabled, interval, immediate]);
}
