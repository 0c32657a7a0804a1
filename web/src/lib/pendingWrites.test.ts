import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { delayedWrite, writePendingNow } from './pendingWrites';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('delayed writes', () => {
  it('write the last scheduled value once, after the delay', () => {
    const written: string[] = [];
    const write = delayedWrite(300);
    write.schedule(() => void written.push('first'));
    vi.advanceTimersByTime(200);
    write.schedule(() => void written.push('second'));
    vi.advanceTimersByTime(299);
    expect(written).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(written).toEqual(['second']);
  });

  it('are written at once by writePendingNow, each once; a cancelled one and a finished one not again', async () => {
    const written: string[] = [];
    const [tabs, drafts, cancelled, done] = [500, 500, 300, 300].map(delayedWrite);
    done.schedule(() => void written.push('done'));
    vi.advanceTimersByTime(300);
    tabs.schedule(() => void written.push('tabs'));
    drafts.schedule(() => void written.push('drafts'));
    cancelled.schedule(() => void written.push('cancelled'));
    cancelled.cancel();
    await writePendingNow();
    expect(written).toEqual(['done', 'tabs', 'drafts']);
    vi.advanceTimersByTime(1000);
    await writePendingNow();
    expect(written).toEqual(['done', 'tabs', 'drafts']);
  });

  it('settle after a write that goes to the backend has arrived, and after one that throws', async () => {
    let arrived = false;
    delayedWrite(300).schedule(() => {
      throw new Error('storage refused');
    });
    delayedWrite(300).schedule(() => new Promise<void>((resolve) => setTimeout(() => ((arrived = true), resolve()), 50)));
    let settled = false;
    const writing = writePendingNow().then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(49);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await writing;
    expect(arrived).toBe(true);
  });
});
