// Loads the data grid's page: one `fetch_rows` per load, the count asked only when needed, the total
// estimated when not counted, and only the newest answer applied.
// Invariant: the count decision and the remembered previous request are taken when a request is
// sent; `running()` counts every load not yet answered, so auto refresh can stand aside for them.
import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import type { CellValue, ColumnInfo, SortSpec } from '../lib/records';
import { pageSize, primaryKeyFirst, requestKey, shouldCount, shownTotal, type KnownTotal, type PageRequest } from './paging';

/** A page as shown: columns and rows with the primary-key columns first, and the total to show. */
export interface LoadedPage {
  columns: ColumnInfo[];
  rows: CellValue[][];
  total: number;
}

export interface PageQuery {
  connectionId: string;
  database: string;
  schema: string;
  table: string;
  page: number;
  sort: SortSpec[];
  filter: string | null;
}

export interface PageLoader {
  result: LoadedPage | null;
  loading: boolean;
  loadError: string | null;
  clearLoadError: () => void;
  busy: boolean;
  setBusy: (busy: boolean) => void;
  /** A silent load shows no loading state and leaves the page alone while edits are pending. */
  load: (silent: boolean) => Promise<void>;
  /** Loads sent and not yet answered. */
  running: () => number;
}

/**
 * `isPending` tells whether edits wait to be saved; it is read when an answer arrives. The page is
 * loaded whenever the query changes (compared by value for the sort list and filter).
 */
export function usePageLoader(query: PageQuery, isPending: () => boolean): PageLoader {
  const [result, setResult] = useState<LoadedPage | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const latestQuery = useRef(query);
  latestQuery.current = query;
  const latestPending = useRef(isPending);
  latestPending.current = isPending;
  const sequence = useRef(0);
  const inFlight = useRef(0);
  const knownTotal = useRef<KnownTotal | null>(null);
  const previousRequest = useRef<PageRequest | null>(null);

  const load = useCallback(async (silent: boolean) => {
    const mine = ++sequence.current;
    inFlight.current += 1;
    if (!silent) setLoading(true);
    setLoadError(null);
    const { connectionId, database, schema, table, page, sort, filter } = latestQuery.current;
    const key = requestKey(table, sort, filter);
    const count = shouldCount(knownTotal.current, previousRequest.current, key, page);
    previousRequest.current = { key, page };
    try {
      const answer = await api.fetchRows({
        connection_id: connectionId,
        database,
        schema,
        table,
        offset: page * pageSize,
        limit: pageSize,
        sort,
        filter,
        count,
      });
      if (mine !== sequence.current) return;
      const total = shownTotal(answer.total_rows, knownTotal.current, key, page, answer.rows.length);
      knownTotal.current = { key, total };
      if (silent && latestPending.current()) return;
      setResult({ ...primaryKeyFirst(answer.columns, answer.rows), total });
    } catch (failure) {
      if (mine === sequence.current) setLoadError(errorText(failure));
    } finally {
      inFlight.current -= 1;
      if (mine === sequence.current) {
        setLoading(false);
        setBusy(false);
      }
    }
  }, []);

  const { connectionId, database, schema, table, page, sort, filter } = query;
  const sortText = JSON.stringify(sort);
  useEffect(() => {
    void load(false);
  }, [load, connectionId, database, schema, table, page, sortText, filter]);

  return {
    result,
    loading,
    loadError,
    clearLoadError: useCallback(() => setLoadError(null), []),
    busy,
    setBusy,
    load,
    running: useCallback(() => inFlight.current, []),
  };
}
