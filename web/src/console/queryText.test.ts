// @vitest-environment jsdom
// The console's text in the window session's storage: what a new or reloaded tab shows, the write
// once typing pauses, and the removal when the tab closes, which no pending write may undo.
import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadQueryText, useStoredQueryText } from './queryText';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  sessionStorage.clear();
});

describe('loadQueryText', () => {
  it.each([
    { case: 'nothing stored', stored: null, shown: 'SELECT 1;' },
    { case: 'an empty text stored', stored: '', shown: '' },
    { case: 'a text stored', stored: 'SELECT *\nFROM t', shown: 'SELECT *\nFROM t' },
  ])('$case', ({ stored, shown }) => {
    if (stored !== null) sessionStorage.setItem('morvex-query-sql:tab-1', stored);
    expect(loadQueryText('tab-1')).toBe(shown);
  });

  it('shows the default text when storage refuses to be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(loadQueryText('tab-1')).toBe('SELECT 1;');
  });
});

describe('useStoredQueryText', () => {
  it('writes the text once it has rested, and a closed tab leaves nothing behind', () => {
    vi.useFakeTimers();
    const { result, unmount } = renderHook(() => useStoredQueryText('tab-1'));
    act(() => result.current[1]('SELECT 2'));
    act(() => vi.advanceTimersByTime(299));
    expect(sessionStorage.getItem('morvex-query-sql:tab-1')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(sessionStorage.getItem('morvex-query-sql:tab-1')).toBe('SELECT 2');

    act(() => result.current[1]('SELECT 3'));
    unmount();
    act(() => vi.runAllTimers());
    expect(sessionStorage.getItem('morvex-query-sql:tab-1')).toBeNull();
  });

  it('keeps the text in the editor when storage refuses writes', () => {
    vi.useFakeTimers();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const { result } = renderHook(() => useStoredQueryText('tab-1'));
    act(() => result.current[1]('SELECT 2'));
    act(() => vi.runAllTimers());
    expect(result.current[0]).toBe('SELECT 2');
  });
});
