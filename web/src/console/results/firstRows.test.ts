// @vitest-environment jsdom
// Which rows of a result the grid is given: the first screen of a long one until it is marked whole,
// every row of a short one, and every row again once edits put them all in the grid.
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { firstScreenRows, useFirstStep } from './firstRows';

const resultOf = (rows: number) => ({ rows: Array.from({ length: rows }, (_, rowIdx) => [rowIdx]) });

describe('useFirstStep', () => {
  it('gives a long result its first screen until marked whole; a short one never', () => {
    const long = resultOf(firstScreenRows + 1);
    const { result, rerender } = renderHook(({ shown }) => useFirstStep(shown, false), { initialProps: { shown: long } });
    expect(result.current.firstStep).toBe(true);
    act(() => result.current.markWhole(long));
    expect(result.current.firstStep).toBe(false);
    rerender({ shown: resultOf(firstScreenRows) });
    expect(result.current.firstStep).toBe(false);
  });

  it('keeps a long result whole once edited, also after the edits are discarded', () => {
    const long = resultOf(firstScreenRows * 5);
    const { result, rerender } = renderHook(({ edited }) => useFirstStep(long, edited), { initialProps: { edited: false } });
    expect(result.current.firstStep).toBe(true);
    rerender({ edited: true });
    expect(result.current.firstStep).toBe(false);
    rerender({ edited: false });
    expect(result.current.firstStep).toBe(false);
  });
});
