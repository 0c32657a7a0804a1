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
  const view = useQueryStatsView({ connectionId });
  if (view.loading) {
    return (
      <div className="qs-loading">
        <LoaderCircle size={24} className="spin" aria-hidden="true" />
        <span>Loading query statistics...</span>
      </div>
    );
  }

  if (view.error !== null) {
    return (
      <div className="qs-view">
        <div className="qs-toolbar">
          <span className="qs-title">Query Statistics</span>
          <span className="qs-spacer" />
          <RefreshButton onClick={() => void view.refreshShown()} />
        </div>
        <div className="qs-error">{view.error}</div>
      </div>
    );
  }

  if (!view.stats?.available) {
    return (
      <>
        {view.stats && (
          <QueryStatsUnavailable
            stats={view.stats}
            enabling={view.enabling}
            checking={view.checking}
            enableError={view.enableError}
            onEnable={() => view.setAskingToEnable(true)}
            onCheck={() => void view.check()}
          />
        )}
        {view.askingToEnable && (
          <ConfirmDialog
            title="Enable Extension"
            message={`Create the pg_stat_statements extension on this server? This runs "${enableStatement}" in the connection's database.`}
            confirmLabel="Enable Extension"
            onConfirm={() => {
              view.setAskingToEnable(false);
              void view.enable();
            }}
            onCancel={() => view.setAskingToEnable(false)}
          />
        )}
      </>
    );
  }

  const filtered = view.shown.length !== view.stats.entries.length;
  return (
    <div className="qs-view">
      <div className="qs-toolbar">
        <span className="qs-title">Query Statistics</span>
        <span className="qs-count">{filtered ? `${view.shown.length} of ${view.stats.entries.length} queries` : `${view.stats.entries.length} queries`}</span>
        <span className="qs-spacer" />
        <label className="qs-search">
          <Search size={14} aria-hidden="true" />
          <input
            type="text"
            value={view.search}
            placeholder="Search queries..."
            aria-label="Search queries"
            onChange={(event) => {
              view.setSearch(event.target.value);
              view.resetView();
            }}
          />
        </label>
        <span className="qs-label">User</span>
        <CustomSelect
          className="qs-sort-select"
          ariaLabel="User"
          value={view.user}
          options={[{ value: allUsers, label: 'All Users' }, ...view.users.map((name) => ({ value: name, label: name }))]}
          onChange={(value) => {
            view.setUser(value);
            view.resetView();
          }}
        />
        <span className="qs-label">Sort</span>
        <CustomSelect
          className="qs-sort-select"
          ariaLabel="Sort"
          value={view.sortKey}
          options={sortOptions}
          onChange={(value) => {
            view.setSortKey(value as QueryStatsSortKey);
            view.resetView();
          }}
        />
        <button
          type="button"
          className={`btn-ghost qs-live-toggle${view.paused ? '' : ' active'}`}
          title={view.paused ? 'Resume auto-refresh' : 'Pause auto-refresh'}
          onClick={() => view.setPaused((value) => !value)}
        >
          {view.paused ? <Play size={14} aria-hidden="true" /> : <Pause size={14} aria-hidden="true" />}
          {view.paused ? 'Stream' : 'Live'}
        </button>
        <RefreshButton onClick={() => void view.refreshShown()} />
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
            {view.onPage.length === 0 && (
              <tr>
                <td colSpan={9} className="qs-empty">
                  {view.search !== '' ? 'No queries match your search' : 'No query statistics available'}
                </td>
              </tr>
            )}
            {view.onPage.map((entry, index) => {
              const position = view.page * pageSize + index;
              const open = view.expanded === position;
              const speed = speedClass(entry.mean_exec_time_ms);
              return (
                <Fragment key={`${entry.queryid ?? 'q'}:${position}`}>
                  <tr className={`qs-row ${speed}`.trim()} onClick={() => view.setExpanded(open ? null : position)} aria-expanded={open}>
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
      {view.pages > 1 && (
        <div className="qs-pagination">
          <span>
            {view.shown.length} queries
            <span className="qs-pagination-range">
              {' · '}Showing {view.page * pageSize + 1} - {Math.min((view.page + 1) * pageSize, view.shown.length)}
            </span>
          </span>
          <span className="qs-pagination-buttons">
            <button type="button" className="btn-icon" aria-label="First page" disabled={view.page === 0} onClick={() => view.setPage(0)}>
              <ChevronsLeft size={16} aria-hidden="true" />
            </button>
            <button type="button" className="btn-icon" aria-label="Previous page" disabled={view.page === 0} onClick={() => view.setPage(view.page - 1)}>
              <ChevronLeft size={16} aria-hidden="true" />
            </button>
            <span>
              Page {view.page + 1} of {view.pages}
            </span>
            <button
              type="button"
              className="btn-icon"
              aria-label="Next page"
              disabled={view.page >= view.pages - 1}
              onClick={() => view.setPage(view.page + 1)}
            >
              <ChevronRight size={16} aria-hidden="true" />
            </button>
            <button
              type="button"
              className="btn-icon"
              aria-label="Last page"
              disabled={view.page >= view.pages - 1}
              onClick={() => view.setPage(view.pages - 1)}
            >
              <ChevronsRight size={16} aria-hidden="true" />
            </button>
          </span>
        </div>
      )}
    </div>
  );
}
