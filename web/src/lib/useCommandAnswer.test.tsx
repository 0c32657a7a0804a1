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
