// @vitest-environment jsdom
// Only the latest request's answer or failure is kept: a slow answer overtaken by a reload, and the
// loading and failure of new inputs.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useCommandAnswer } from './useCommandAnswer';

function deferred() {
  let resolve!: (value: string) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<string>((done, fail) => ((resolve = done), (reject = fail)));
  return { promise, resolve, reject };
}

afterEach(cleanup);

describe('useCommandAnswer', () => {
  it('ignores an earlier answer that arrives after a reload’s, and a failure of an overtaken request', async () => {
    const requests: ReturnType<typeof deferred>[] = [];
    const { result, rerender } = renderHook(({ input }) => useCommandAnswer(() => (requests.push(deferred()), requests.at(-1)!.promise), [input]), {
      initialProps: { input: 'a' },
    });
    expect(result.current).toMatchObject({ value: null, loading: true, error: null });
    act(() => result.current.reload());
    await act(async () => requests[1].resolve('second'));
    await act(async () => requests[0].resolve('first'));
    expect(result.current).toMatchObject({ value: 'second', loading: false, error: null });

    rerender({ input: 'b' });
    expect(result.current.loading).toBe(true);
    await act(async () => requests[2].reject('permission denied'));
    expect(result.current).toMatchObject({ value: null, loading: false, error: 'permission denied' });
  });
});

/** A read's outcome, caught at once so that a rejection is never left unhandled. */
const settled = (read: Promise<string>) =>
  read.then(
    (value) => ({ value }),
    (failure: unknown) => ({ failure }),
  );

describe('useCommandAnswer refresh', () => {
  it('reads only when asked on demand, keeps the value through a failure, and lets a later read win', async () => {
    const requests: ReturnType<typeof deferred>[] = [];
    const { result } = renderHook(() => useCommandAnswer(() => (requests.push(deferred()), requests.at(-1)!.promise), ['a'], { onDemand: true }));
    expect(requests).toHaveLength(0);
    expect(result.current).toMatchObject({ value: null, loading: true, error: null });

    let first!: Promise<string>;
    act(() => void (first = result.current.refresh()));
    await act(async () => requests[0].resolve('one'));
    await expect(first).resolves.toBe('one');
    expect(result.current).toMatchObject({ value: 'one', loading: false, error: null });

    let failed!: Promise<unknown>;
    act(() => void (failed = settled(result.current.refresh())));
    await act(async () => requests[1].reject('server gone'));
    expect(await failed).toEqual({ failure: 'server gone' });
    expect(result.current).toMatchObject({ value: 'one', loading: false, error: 'server gone' });

    // A read the caller reports itself leaves the shown error alone; an overtaken read still answers its caller.
    let quiet!: Promise<unknown>;
    act(() => void (quiet = settled(result.current.refresh({ showFailure: false }))));
    await act(async () => requests[2].reject('refused'));
    expect(await quiet).toEqual({ failure: 'refused' });
    expect(result.current.error).toBe('server gone');

    let overtaken!: Promise<string>;
    act(() => void (overtaken = result.current.refresh({ showLoading: true })));
    expect(result.current.loading).toBe(true);
    act(() => void result.current.refresh().catch(() => undefined));
    await act(async () => requests[4].resolve('newest'));
    await act(async () => requests[3].resolve('older'));
    await expect(overtaken).resolves.toBe('older');
    expect(result.current).toMatchObject({ value: 'newest', loading: false, error: null });
  });

  it('drops a read that is still running when the view goes', async () => {
    const request = deferred();
    const { result, unmount } = renderHook(() => useCommandAnswer(() => request.promise, ['a'], { onDemand: true }));
    let read!: Promise<string>;
    act(() => void (read = result.current.refresh()));
    const before = result.current;
    unmount();
    await act(async () => request.resolve('late'));
    await expect(read).resolves.toBe('late');
    expect(before).toMatchObject({ value: null, loading: true });
  });
});
