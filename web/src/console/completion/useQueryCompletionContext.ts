// A console's completion context for as long as the console lives, following its connection and
// database, with the table list fetched shortly after mount and after every change of place.
// Entry point: `useQueryCompletionContext`. Invariant: one context object per console; it reads
// the latest props on every call, so the registry entry made at editor mount never goes stale.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../lib/api';
import type { HistoryEntry } from '../history/historyList';
import { createQueryCompletionContext, type CompletionCatalog, type QueryCompletionContext } from './completionContext';

const prefetchDelayMs = 250;

export interface CompletionContextOptions {
  connectionId: string;
  database: string;
  getHistory: () => readonly HistoryEntry[];
  /** The console's "Suggest" toggle. */
  suggestionsEnabled: boolean;
  catalog?: CompletionCatalog;
}

export function useQueryCompletionContext(options: CompletionContextOptions): QueryCompletionContext {
  const latest = useRef(options);
  latest.current = options;
  const [context] = useState(() =>
    createQueryCompletionContext({
      place: () => ({ connectionId: latest.current.connectionId, database: latest.current.database }),
      getHistory: () => latest.current.getHistory(),
      suggestionsEnabled: () => latest.current.suggestionsEnabled,
      catalog: options.catalog ?? api,
    }),
  );
  const { connectionId, database } = options;
  useEffect(() => {
    const timer = setTimeout(() => void context.loadTablesIfNeeded(), prefetchDelayMs);
    return () => clearTimeout(timer);
  }, [context, connectionId, database]);
  return context;
}
