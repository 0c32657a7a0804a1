// The page's delayed writes (stores write their state a moment after the last change, so a burst of
// changes writes once), and writing every waiting one at once when the page goes away: on pagehide
// (a reload, a navigation) and when the window is about to close.
// Invariant: a write is either waiting here or has run (or was cancelled); none is lost unseen.
import { getShell } from './shell';

type Write = () => void | Promise<unknown>;

const waiting = new Map<object, { write: Write; timer: ReturnType<typeof setTimeout> }>();

export interface DelayedWrite {
  /** Writes `write` after the delay, in place of a write of this one still waiting. */
  schedule(write: Write): void;
  /** Drops the waiting write, if any. */
  cancel(): void;
}

export function delayedWrite(delayMs: number): DelayedWrite {
  const key = {};
  const cancel = () => {
    clearTimeout(waiting.get(key)?.timer);
    waiting.delete(key);
  };
  return {
    schedule(write) {
      cancel();
      const timer = setTimeout(() => {
        waiting.delete(key);
        void write();
      }, delayMs);
      waiting.set(key, { write, timer });
    },
    cancel,
  };
}

/** Runs every waiting write now; settles once those that go further (to the backend) have arrived. */
export async function writePendingNow(): Promise<void> {
  const writes = [...waiting.values()];
  waiting.clear();
  const sent: Promise<unknown>[] = [];
  for (const { write, timer } of writes) {
    clearTimeout(timer);
    try {
      const result = write();
      if (result) sent.push(result);
    } catch {
      // Each write keeps its own failure; the others still run.
    }
  }
  await Promise.allSettled(sent);
}

/** Writes what waits when the page is hidden for good and when the shell is closing the window. */
export function writePendingWhenThePageLeaves(): void {
  window.addEventListener('pagehide', () => void writePendingNow());
  void getShell()?.window.beforeClose(writePendingNow);
}
