// The server's lock table, refreshed every two seconds while shown, sortable by column; waiting
// locks stand out and come first by default.
import { useMemo, useState } from 'react';
import { ChevronDown, ChevronUp, Lock } from 'lucide-react';
import { api } from '../lib/api';
import type { LockInfo } from '../lib/records';
import { useCommandAnswer } from '../lib/useCommandAnswer';
import { filterLocks, sortLocks, type LockSortKey } from './activityLists';
import { excerpt, formatDuration, stateClass } from './activityText';
import { CountChip, PanelEmpty, PanelError, PanelLoading, PanelSearch } from './PanelFrame';
import { activityIntervalMs } from './SessionsPanel';
import { usePanelPolling } from './usePanelPolling';

const noLocks: LockInfo[] = [];

const columns: { key: LockSortKey | null; label: string }[] = [
  { key: 'pid', label: 'PID' },
  { key: 'locktype', label: 'Lock Type' },
  { key: 'relation', label: 'Relation' },
  { key: 'mode', label: 'Mode' },
  { key: 'granted', label: 'Granted' },
  { key: 'user', label: 'User' },
  { key: 'state', label: 'State' },
  { key: null, label: 'Query' },
  { key: 'duration_ms', label: 'Duration' },
];

export function LocksPanel({ connectionId, paused }: { connectionId: string; paused: boolean }) {
  const answer = useCommandAnswer(async () => await api.getLocks({ connection_id: connectionId }), [connectionId], { onDemand: true });
  const { loading, error } = answer;
  const locks = answer.value ?? noLocks;
  const [sortKey, setSortKey] = useState<LockSortKey>('granted');
  const [ascending, setAscending] = useState(true);
  const [filter, setFilter] = useState('');
  usePanelPolling(answer.refresh, activityIntervalMs, !paused);

  const shown = useMemo(() => sortLocks(filterLocks(locks, filter), sortKey, ascending), [locks, filter, sortKey, ascending]);
  const granted = useMemo(() => locks.filter((lock) => lock.granted).length, [locks]);
  const waiting = locks.length - granted;

  const sortBy = (key: LockSortKey) => {
    if (key === sortKey) {
      setAscending((value) => !value);
    } else {
      setSortKey(key);
      setAscending(true);
    }
  };

  if (loading) return <PanelLoading text="Loading locks..." />;

  return (
    <div className="dashboard-sub-content">
      <PanelError error={error} />
      <div className="activity-sub-toolbar">
        <CountChip>{locks.length} locks</CountChip>
        {granted > 0 && <span className="lock-granted-count">{granted} granted</span>}
        {waiting > 0 && <span className="lock-waiting-badge">{waiting} waiting</span>}
        <span className="activity-spacer" />
        <PanelSearch value={filter} onChange={setFilter} label="Filter locks" placeholder="Filter locks..." />
      </div>
      <div className="activity-content">
        {shown.length === 0 ? (
          <PanelEmpty icon={Lock} text={filter !== '' ? 'No matching locks' : 'No active locks'} />
        ) : (
          <table className="info-table">
            <thead>
              <tr>
                {columns.map(({ key, label }) =>
                  key === null ? (
                    <th key={label}>{label}</th>
                  ) : (
                    <th key={label} className="sortable-th" onClick={() => sortBy(key)}>
                      {label}
                      {key === sortKey && (ascending ? <ChevronUp size={12} aria-hidden="true" /> : <ChevronDown size={12} aria-hidden="true" />)}
                    </th>
                  ),
                )}
              </tr>
            </thead>
            <tbody>
              {shown.map((lock, position) => (
                <tr key={`${lock.pid}:${position}`} className={lock.granted ? undefined : 'lock-waiting-row'}>
                  <td className="info-cell-muted">{lock.pid}</td>
                  <td>{lock.locktype}</td>
                  <td className="lock-relation">{lock.relation || '-'}</td>
                  <td className="lock-mode">{lock.mode}</td>
                  <td>
                    <span className={lock.granted ? 'lock-granted' : 'lock-waiting'}>{lock.granted ? 'Granted' : 'Waiting'}</span>
                  </td>
                  <td>{lock.user || '-'}</td>
                  <td>{lock.state ? <span className={stateClass(lock.state)}>{lock.state}</span> : '-'}</td>
                  <td>
                    <span className="activity-query" title={lock.query}>
                      {excerpt(lock.query, 60)}
                    </span>
                  </td>
                  <td className="info-cell-muted">{formatDuration(lock.duration_ms)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
    </div>
  );
}
