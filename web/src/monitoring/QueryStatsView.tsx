// The server's per-statement statistics of one connection: a searchable, sortable table in pages of
// 50 with a detail row, refreshed every ten seconds while available and shown; or the reason why the
// server has none, with its setup steps.
import { Fragment } from 'react';
import { ChevronDown, ChevronLeft, ChevronRight, ChevronsLeft, ChevronsRight, LoaderCircle, Pause, Play, RefreshCw, Search, TriangleAlert } from 'lucide-react';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { CustomSelect } from '../components/CustomSelect';
import { excerpt } from './activityText';
import { CacheBar, QueryStatsDetail } from './QueryStatsDetail';
import { allUsers, formatExecTime, pageSize, sortOptions, speedClass, type QueryStatsSortKey } from './queryStatsList';
import { QueryStatsUnavailable } from './QueryStatsUnavailable';
import { enableStatement, useQueryStatsView } from './useQueryStatsView';
import './QueryStatsView.css';

const headers: [label: string, width: string | undefined, tooltip: string | undefined][] = [
  ['', '32px', undefined],
  ['Query', undefined, undefined],
  ['Calls', '90px', 'Total number of times this query has been executed'],
  ['User', '90px', 'Database role or schema that executed the query'],
  ['Total Time', '110px', 'Cumulative execution time across all calls'],
  ['Mean Time', '100px', 'Average execution time per call'],
  ['Max Time', '100px', 'Longest single execution of this query'],
  ['Rows', '90px', 'Total number of rows returned by all executions'],
  ['Cache Hit', '120px', 'Percentage of reads served from buffer cache vs disk'],
];

function RefreshButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="btn-ghost" onClick={onClick}>
      <RefreshCw size={14} aria-hidden="true" /> Refresh
    </button>
  );
}

export function QueryStatsView({ connectionId }: { connectionId: string }) {
  const {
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
  } = useQueryStatsView({ connectionId });
  if (loading) {
    return (
      <div className="qs-loading">
        <LoaderCircle size={24} className="spin" aria-hidden="true" />
        <span>Loading query statistics...</span>
      </div>
    );
  }

  if (error !== null) {
    return (
      <div className="qs-view">
        <div className="qs-toolbar">
          <span className="qs-title">Query Statistics</span>
          <span className="qs-spacer" />
          <RefreshButton onClick={() => void refreshShown()} />
        </div>
        <div className="qs-error">{error}</div>
      </div>
    );
  }

  if (!stats?.available) {
    return (
      <>
        {stats && (
          <QueryStatsUnavailable
            stats={stats}
            enabling={enabling}
            checking={checking}
            enableError={enableError}
            onEnable={() => setAskingToEnable(true)}
            onCheck={() => void check()}
          />
        )}
        {askingToEnable && (
          <ConfirmDialog
            title="Enable Extension"
            message={`Create the pg_stat_statements extension on this server? This runs "${enableStatement}" in the connection's database.`}
            confirmLabel="Enable Extension"
            onConfirm={() => {
              setAskingToEnable(false);
              void enable();
            }}
            onCancel={() => setAskingToEnable(false)}
          />
        )}
      </>
    );
  }

  const filtered = shown.length !== stats.entries.length;
  return (
    <div className="qs-view">
      <div className="qs-toolbar">
        <span className="qs-title">Query Statistics</span>
        <span className="qs-count">{filtered ? `${shown.length} of ${stats.entries.length} queries` : `${stats.entries.length} queries`}</span>
        <span className="qs-spacer" />
        <label className="qs-search">
          <Search size={14} aria-hidden="true" />
          <input
            type="text"
            value={search}
            placeholder="Search queries..."
            aria-label="Search queries"
            onChange={(event) => {
              setSearch(event.target.value);
              resetView();
            }}
          />
        </label>
        <span className="qs-label">User</span>
        <CustomSelect
          className="qs-sort-select"
          ariaLabel="User"
          value={user}
          options={[{ value: allUsers, label: 'All Users' }, ...users.map((name) => ({ value: name, label: name }))]}
          onChange={(value) => {
            setUser(value);
            resetView();
          }}
        />
        <span className="qs-label">Sort</span>
        <CustomSelect
          className="qs-sort-select"
          ariaLabel="Sort"
          value={sortKey}
          options={sortOptions}
          onChange={(value) => {
            setSortKey(value as QueryStatsSortKey);
            resetView();
          }}
        />
        <button
          type="button"
          className={`btn-ghost qs-live-toggle${paused ? '' : ' active'}`}
          title={paused ? 'Resume auto-refresh' : 'Pause auto-refresh'}
          onClick={() => setPaused((value) => !value)}
        >
          {paused ? <Play size={14} aria-hidden="true" /> : <Pause size={14} aria-hidden="true" />}
          {paused ? 'Stream' : 'Live'}
        </button>
        <RefreshButton onClick={() => void refreshShown()} />
      </div>
      <div className="qs-table-area">
        <table className="info-table qs-table">
          <thead>
            <tr>
              {headers.map(([label, width, tooltip]) => (
                <th key={label || 'toggle'} style={width ? { width } : { maxWidth: '420px' }} title={tooltip}>
                  {label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {onPage.length === 0 && (
              <tr>
                <td colSpan={9} className="qs-empty">
                  {search !== '' ? 'No queries match your search' : 'No query statistics available'}
                </td>
              </tr>
            )}
            {onPage.map((entry, index) => {
              const position = page * pageSize + index;
              const open = expanded === position;
              const speed = speedClass(entry.mean_exec_time_ms);
              return (
                <Fragment key={`${entry.queryid ?? 'q'}:${position}`}>
                  <tr className={`qs-row ${speed}`.trim()} onClick={() => setExpanded(open ? null : position)} aria-expanded={open}>
                    <td className="qs-chevron">{open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}</td>
                    <td className="qs-query" title={entry.query}>
                      {excerpt(entry.query, 80)}
                    </td>
                    <td className="qs-num">{entry.calls.toLocaleString()}</td>
                    <td className="qs-user">{entry.user}</td>
                    <td className="qs-num">{formatExecTime(entry.total_exec_time_ms)}</td>
                    <td className="qs-num">
                      {formatExecTime(entry.mean_exec_time_ms)}
                      {entry.mean_exec_time_ms >= 1000 && <TriangleAlert size={12} aria-hidden="true" />}
                    </td>
                    <td className="qs-num">{formatExecTime(entry.max_exec_time_ms)}</td>
                    <td className="qs-num">{entry.rows.toLocaleString()}</td>
                    <td>
                      <CacheBar ratio={entry.cache_hit_ratio} digits={1} />
                    </td>
                  </tr>
                  {open && (
                    <tr className="qs-detail-row">
                      <td colSpan={9}>
                        <QueryStatsDetail entry={entry} />
                      </td>
                    </tr>
                  )}
                </Fragment>
              );
            })}
          </tbody>
        </table>
      </div>
      {pages > 1 && (
        <div className="qs-pagination">
          <span>
            {shown.length} queries
            <span className="qs-pagination-range">
              {' · '}Showing {page * pageSize + 1} - {Math.min((page + 1) * pageSize, shown.length)}
            </span>
          </span>
          <span className="qs-pagination-buttons">
            <button type="button" className="btn-icon" aria-label="First page" disabled={page === 0} onClick={() => setPage(0)}>
              <ChevronsLeft size={16} aria-hidden="true" />
            </button>
            <button type="button" className="btn-icon" aria-label="Previous page" disabled={page === 0} onClick={() => setPage(page - 1)}>
              <ChevronLeft size={16} aria-hidden="true" />
            </button>
            <span>
              Page {page + 1} of {pages}
            </span>
            <button type="button" className="btn-icon" aria-label="Next page" disabled={page >= pages - 1} onClick={() => setPage(page + 1)}>
              <ChevronRight size={16} aria-hidden="true" />
            </button>
            <button type="button" className="btn-icon" aria-label="Last page" disabled={page >= pages - 1} onClick={() => setPage(pages - 1)}>
              <ChevronsRight size={16} aria-hidden="true" />
            </button>
          </span>
        </div>
      )}
    </div>
  );
}
