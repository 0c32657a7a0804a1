// Copies a PostgreSQL database into its namesake on another open connection with the backend's dump
// and restore, showing the tools' log line by line while it runs.
// Invariant: the copy starts only after a confirmation naming what it overwrites; the dialog cannot
// close while it runs; afterwards, whatever the outcome, the explorer rereads the target connection.
import { useId } from 'react';
import { AlertTriangle, ChevronDown, ChevronUp, LoaderCircle, Search, ShieldAlert, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { fallbackConnectionColor } from './backupOptions';
import { copyIgnoredErrors } from './copyOutcome';
import { targetFilterThreshold, targetKey } from './dumpTargets';
import { ErrorBanner, SuccessBanner, WarningBanner } from './OutcomeBanner';
import { SourceLine } from './SourceLine';
import { useDumpRestoreDialog, type DumpRestoreDialogProps } from './useDumpRestoreDialog';
import './BackupDialogs.css';

export function DumpRestoreDialog({ sourceConnectionId, sourceDatabase, onClose }: DumpRestoreDialogProps) {
  const titleId = useId();
  const restoreToId = useId();
  const dialog = useDumpRestoreDialog({ sourceConnectionId, sourceDatabase });
  return (
    <Dialog onClose={onClose} className="dialog dr-dialog" labelledBy={titleId} busy={dialog.running} closeOnOverlayClick={false}>
      <div className="dialog-header">
        <h2 id={titleId}>Dump &amp; Restore</h2>
        <button type="button" className="btn-icon" aria-label="Close" title="Close" onClick={onClose} disabled={dialog.running}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <div className="dialog-body br-body">
        {dialog.choosing && (
          <>
            <div className="form-group">
              <span className="form-label">Source database</span>
              <SourceLine connection={dialog.source} database={sourceDatabase} />
            </div>
            <div className="form-group">
              <span className="form-label" id={restoreToId}>
                Restore to
              </span>
              {dialog.loadingTargets ? (
                <div className="dr-placeholder">
                  <LoaderCircle className="spin" size={14} aria-hidden="true" /> Loading databases…
                </div>
              ) : dialog.targets.length === 0 ? (
                <div className="dr-placeholder">No other connected databases available.</div>
              ) : (
                <>
                  {dialog.targets.length > targetFilterThreshold && (
                    <div className="dr-filter">
                      <Search size={14} aria-hidden="true" />
                      <input
                        value={dialog.filter}
                        placeholder="Filter databases…"
                        aria-label="Filter databases"
                        onChange={(event) => dialog.setFilter(event.target.value)}
                      />
                    </div>
                  )}
                  <div className="dr-targets" role="group" aria-labelledby={restoreToId}>
                    {dialog.shown.length === 0 ? (
                      <div className="dr-empty">No matching databases</div>
                    ) : (
                      dialog.shown.map((target) => {
                        const key = targetKey(target);
                        return (
                          <button
                            type="button"
                            key={key}
                            className={key === dialog.selectedKey ? 'dr-target dr-target--selected' : 'dr-target'}
                            aria-pressed={key === dialog.selectedKey}
                            disabled={dialog.phase === 'confirm'}
                            onClick={() => {
                              dialog.setSelectedKey(key);
                              dialog.setPhase('select');
                            }}
                          >
                            <span className="br-dot" style={{ background: target.color || fallbackConnectionColor }} />
                            <span>{target.connectionName}</span>
                            <span className="br-mono">{target.database}</span>
                            <span className="br-host">{`${target.host}:${target.port}`}</span>
                          </button>
                        );
                      })
                    )}
                  </div>
                </>
              )}
            </div>
            {dialog.listErrors.length > 0 && (
              <div className="br-banner br-banner--warning">
                <AlertTriangle size={14} aria-hidden="true" />
                <div>
                  {dialog.listErrors.map((line) => (
                    <div key={line}>{line}</div>
                  ))}
                </div>
              </div>
            )}
            {dialog.remoteTarget && dialog.selected && (
              <div className="br-banner br-banner--warning" data-testid="dr-remote-warning">
                <ShieldAlert size={14} aria-hidden="true" />
                <span>
                  <strong>Remote target detected.</strong> The target database is on <strong>{dialog.selected.host}</strong>, not localhost. Make sure this is
                  not a production server.
                </span>
              </div>
            )}
            {dialog.phase === 'confirm' && dialog.selected && (
              <div className="br-banner br-banner--danger">
                <AlertTriangle size={14} aria-hidden="true" />
                <span>
                  <strong>This will overwrite all data</strong> in <strong>{`${dialog.selected.connectionName} / ${dialog.selected.database}`}</strong> with a
                  dump from <strong>{`${dialog.sourceName} / ${sourceDatabase}`}</strong>. This cannot be undone.
                </span>
              </div>
            )}
          </>
        )}
        {dialog.running && dialog.selected && (
          <div className="br-banner br-banner--info">
            <LoaderCircle className="spin" size={14} aria-hidden="true" />
            <div>
              <strong>Dumping and restoring…</strong>
              <div>{`${dialog.sourceName} / ${sourceDatabase} → ${dialog.selected.connectionName} / ${dialog.selected.database}`}</div>
            </div>
          </div>
        )}
        {dialog.phase === 'done' &&
          dialog.resultText !== null &&
          (copyIgnoredErrors(dialog.resultText) ? (
            <WarningBanner title="Restore finished with errors" text={dialog.resultText} />
          ) : (
            <SuccessBanner title="Restore complete" text={dialog.resultText} />
          ))}
        {dialog.phase === 'done' && dialog.errorMessage !== null && <ErrorBanner title="Restore failed" text={dialog.errorMessage} />}
        {(dialog.running || dialog.phase === 'done') && dialog.logLines.length > 0 && (
          <div className="dr-logs">
            <button type="button" className="dr-logs-toggle" aria-expanded={dialog.logsOpen} onClick={() => dialog.setLogsOpen((open) => !open)}>
              Logs {dialog.logsOpen ? <ChevronUp size={14} aria-hidden="true" /> : <ChevronDown size={14} aria-hidden="true" />}
            </button>
            {dialog.logsOpen && (
              <div className="dr-log-body" data-testid="dr-log">
                {dialog.logLines.map((line, index) => (
                  // Lines repeat and never move: the position is the identity.
                  <div className="dr-log-line" key={index}>
                    {line}
                  </div>
                ))}
                <div ref={dialog.logEndRef} />
              </div>
            )}
          </div>
        )}
      </div>
      <div className="dialog-footer">
        {dialog.phase === 'select' && (
          <div className="dialog-footer-right">
            <button type="button" className="btn-secondary" onClick={onClose}>
              Cancel
            </button>
            <button type="button" className="btn-primary" disabled={!dialog.selected || dialog.loadingTargets} onClick={() => dialog.setPhase('confirm')}>
              Next
            </button>
          </div>
        )}
        {dialog.phase === 'confirm' && (
          <div className="dialog-footer-right">
            <button type="button" className="btn-secondary" onClick={dialog.goBack}>
              Back
            </button>
            <button type="button" className="btn-danger dr-danger" onClick={() => void dialog.startCopy()}>
              Overwrite &amp; Restore
            </button>
          </div>
        )}
        {dialog.running && <span className="dr-running-hint">Please wait…</span>}
        {dialog.phase === 'done' && (
          <div className="dialog-footer-right">
            {dialog.errorMessage !== null && (
              <button type="button" className="btn-secondary" onClick={dialog.goBack}>
                Try Again
              </button>
            )}
            <button type="button" className="btn-primary" onClick={onClose}>
              Done
            </button>
          </div>
        )}
      </div>
    </Dialog>
  );
}
