// The query statistics view's state: the server's statistics, read on opening and every ten
// seconds while they are available, shown and not paused; the search, user, order and page of the
// table; and the creation of the missing extension. Invariant: a new filter or order starts over
// at the first page with no row open.
import { useMemo, useState } from 'react';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import type { QueryStats } from '../lib/records';
import { ignoreShownFailure, useCommandAnswer } from '../lib/useCommandAnswer';
import { allUsers, pageCount, pageSize, shownEntries, userOptions, type QueryStatsSortKey } from './queryStatsList';
import { useMounted, usePanelPolling } from './usePanelPolling';

export const queryStatsIntervalMs = 10000;
export const enableStatement = 'CREATE EXTENSION IF NOT EXISTS pg_stat_statements;';

export function useQueryStatsView({ connectionId }: { connectionId: string }) {
  const answer = useCommandAnswer(async () => (await api.getQueryStats({ connection_id: connectionId })) as QueryStats, [connectionId]);
  const { value: stats, loading, error, refresh } = answer;
  const [sortKey, setSortKey] = useState<QueryStatsSortKey>('total_exec_time_ms');
  const [expanded, setExpanded] = useState<number | null>(null);
  const [search, setSearch] = useState('');
  const [user, setUser] = useState(allUsers);
  const [page, setPage] = useState(0);
  const [paused, setPaused] = useState(false);
  const [enabling, setEnabling] = useState(false);
  const [checking, setChecking] = useState(false);
  const [enableError, setEnableError] = useState<string | null>(null);
  const [askingToEnable, setAskingToEnable] = useState(false);
  const mounted = useMounted();
  usePanelPolling(refresh, queryStatsIntervalMs, !paused && stats?.available === true);

  const entries = stats?.entries;
  const shown = useMemo(() => shownEntries(entries ?? [], user, search, sortKey), [entries, user, search, sortKey]);
  const users = useMemo(() => userOptions(entries ?? []), [entries]);
  const pages = pageCount(shown.length);
  const onPage = shown.slice(page * pageSize, (page + 1) * pageSize);

  // A new filter or order starts over at the first page with no row open.
  const resetView = () => {
    setPage(0);
    setExpanded(null);
  };

  const refreshShown = () => refresh({ showLoading: true }).catch(ignoreShownFailure);

  const enable = async () => {
    setEnabling(true);
    setEnableError(null);
    try {
      await api.executeQuery({ connection_id: connectionId, database: '', sql: enableStatement });
      await refreshShown();
    } catch (failure) {
      if (mounted()) setEnableError(errorText(failure));
    } finally {
      if (mounted()) setEnabling(false);
    }
  };

  const check = async () => {
    setChecking(true);
    await refresh().catch(ignoreShownFailure);
    if (mounted()) setChecking(false);
  };

  return {
    stats,
    loading,
    error,
    sortKey,
    setSortKey,
    expanded,
    setExpanded,
    search,
    setSearch,
    user,
    setUser,
    page,
    setPage,
    paused,
    setPaused,
    enabling,
    checking,
    enableError,
    askingToEnable,
    setAskingToEnable,
    shown,
    users,
    pages,
    onPage,
    resetView,
    refreshShown,
    enable,
    check,
  };
}
