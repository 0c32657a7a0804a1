// The server's sessions, refreshed every two seconds while shown, with a cancel for each session
// that runs a statement. Invariant: a cancel is reported only by the list that follows it; the
// dialog closes only once the server accepted the cancel; the cancel names the run the dialog
// showed. Where the server names runs (PostgreSQL's start, MariaDB's query id) the backend cancels
// that run alone; elsewhere it is sent only while a list read at the confirm shows the session still
// running that statement, and a statement that follows it in the moment between that read and the
// server's handling of the cancel can still be cancelled.
import { useMemo, useState } from 'react';
import { CircleX, Users } from 'lucide-react';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import type { SessionInfo } from '../lib/records';
import { ignoreShownFailure, useCommandAnswer } from '../lib/useCommandAnswer';
import { filterSessions } from './activityLists';
import { excerpt, formatDuration, isRunning, stateClass } from './activityText';
import { cancelConfirmationText, cancelRequest, chooseStatement, namesRun, statementChangedText, stillRunsChosen, type ChosenStatement } from './cancelTarget';
import { CountChip, PanelEmpty, PanelError, PanelLoading, PanelSearch } from './PanelFrame';
import { usePanelPolling } from './usePanelPolling';

export const activityIntervalMs = 2000;

/** A session list and when its answer arrived, on the page's monotonic clock. */
interface SessionList {
  sessions: SessionInfo[];
  readAt: number;
}

const noSessions: SessionList = { sessions: [], readAt: 0 };

export function SessionsPanel({ connectionId, paused }: { connectionId: string; paused: boolean }) {
  const answer = useCommandAnswer(
    async (): Promise<SessionList> => ({ sessions: await api.getServerActivity({ connection_id: connectionId }), readAt: performance.now() }),
    [connectionId],
    { onDemand: true },
  );
  const { loading, error, refresh } = answer;
  const { sessions, readAt } = answer.value ?? noSessions;
  const [cancelTarget, setCancelTarget] = useState<ChosenStatement | null>(null);
  const [filter, setFilter] = useState('');
  usePanelPolling(refresh, activityIntervalMs, !paused);

  const shown = useMemo(() => filterSessions(sessions, filter), [sessions, filter]);
  const running = useMemo(() => sessions.filter((session) => isRunning(session.state)).length, [sessions]);

  const cancel = async (target: ChosenStatement) => {
    const refused = (failure: unknown) => {
      const reason = errorText(failure);
      return new Error(reason === statementChangedText ? reason : `Couldn't cancel the query on PID ${target.pid}: ${reason}`);
    };
    if (!namesRun(target)) {
      let current: SessionList;
      try {
        // The dialog reports this read's failure itself.
        current = await refresh({ showFailure: false });
      } catch (failure) {
        throw refused(failure);
      }
      if (!stillRunsChosen(target, current.sessions, current.readAt)) throw new Error(statementChangedText);
    }
    try {
      await api.cancelQuery(cancelRequest(connectionId, target));
    } catch (failure) {
      throw refused(failure);
    }
    setCancelTarget(null);
    refresh().catch(ignoreShownFailure);
  };

  if (loading) return <PanelLoading text="Loading sessions..." />;

  return (
    <div className="dashboard-sub-content">
      <PanelError error={error} alert />
      <div className="activity-sub-toolbar">
        <CountChip>{sessions.length} connections</CountChip>
        {running > 0 && <span className="session-active-badge">{running} active</span>}
        <span className="activity-spacer" />
        <PanelSearch value={filter} onChange={setFilter} label="Filter sessions" placeholder="Filter sessions..." />
      </div>
      <div className="activity-content">
        {shown.length === 0 ? (
          <PanelEmpty icon={Users} text={filter !== '' ? 'No matching sessions' : 'No active connections'} />
        ) : (
          <table className="info-table">
            <thead>
              <tr>
                <th>PID</th>
                <th>User</th>
                <th>Database</th>
                <th>State</th>
                <th>Duration</th>
                <th>Client</th>
                <th>Query</th>
                <th aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {shown.map((session) => (
                <tr key={session.pid}>
                  <td className="info-cell-muted">{session.pid}</td>
                  <td>{session.user}</td>
                  <td>{session.database}</td>
                  <td>
                    <span className={stateClass(session.state)}>{session.state}</span>
                  </td>
                  <td className="info-cell-muted">{formatDuration(session.duration_ms)}</td>
                  <td className="info-cell-muted">{session.client_addr || '-'}</td>
                  <td>
                    <span className="activity-query" title={session.query}>
                      {excerpt(session.query, 80)}
                    </span>
                  </td>
                  <td className="activity-action-cell">
                    {isRunning(session.state) && (
                      <button
                        type="button"
                        className="btn-icon"
                        title="Cancel query"
                        aria-label={`Cancel query on PID ${session.pid}`}
                        onClick={() => setCancelTarget(chooseStatement(session, readAt))}
                      >
                        <CircleX size={14} aria-hidden="true" />
                      </button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
      {cancelTarget && (
        <ConfirmDialog
          title="Cancel Query"
          message={cancelConfirmationText(cancelTarget)}
          confirmLabel="Cancel Query"
          danger
          onConfirm={() => cancel(cancelTarget)}
          onCancel={() => setCancelTarget(null)}
        />
      )}
    </div>
  );
}
