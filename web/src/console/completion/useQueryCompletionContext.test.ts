// @vitest-environment jsdom
// A console's completion context follows its connection and database: the table list is fetched a
// moment after mount and after each change of place, from an emptied cache, and never after unmount.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TableInfo } from '../../lib/records';
import type { CompletionCatalog } from './completionContext';
import { useQueryCompletionContext } from './useQueryCompletionContext';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function databaseCatalog() {
  const listed: string[] = [];
  const catalog: CompletionCatalog = {
    listSchemas: async (connectionId, database) => {
      listed.push(`${connectionId}/${database}`);
      return [{ name: 'public' }];
    },
    listTables: async (_id, database) => [{ name: `${database}_table`, schema: 'public', table_type: 'BASE TABLE' } as TableInfo],
    listColumns: async () => [],
  };
  return { catalog, listed };
}

describe('useQueryCompletionContext', () => {
  it('fetches the tables 250 ms after mount and after a change of database, each time from empty', async () => {
    const { catalog, listed } = databaseCatalog();
    const { result, rerender } = renderHook(
      ({ database }) => useQueryCompletionContext({ connectionId: 'c1', database, getHistory: () => [], suggestionsEnabled: true, catalog }),
      { initialProps: { database: 'shop' } },
    );
    const context = result.current;
    await act(() => vi.advanceTimersByTimeAsync(249));
    expect(listed).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(context.getTables()).toEqual([{ name: 'shop_table', schema: 'public' }]);

    rerender({ database: 'archive' });
    expect(result.current).toBe(context);
    expect(context.getTables()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(listed).toEqual(['c1/shop', 'c1/archive']);
    expect(context.getTables()).toEqual([{ name: 'archive_table', schema: 'public' }]);
  });

  it('fetches nothing when the console closes first', async () => {
    const { catalog, listed } = databaseCatalog();
    const { unmount } = renderHook(() =>
      useQueryCompletionContext({ connectionId: 'c1', database: 'shop', getHistory: () => [], suggestionsEnabled: true, catalog }),
    );
    unmount();
    await vi.advanceTimersByTimeAsync(1000);
    expect(listed).toEqual([]);
  });
});
