// One database into a file, or back from one, through the backend's backup and restore commands,
// which run the vendors' tools (or copy an SQLite file).
// Invariant: the dialog cannot close while a call runs, and every failure is the backend's text,
// shown whole; after any restore the explorer rereads the connection.
import { useId, useState } from 'react';
import { AlertTriangle, Download, FolderOpen, LoaderCircle, Upload, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import { connectionStore, withHostKeyRetry } from '../lib/connectionStore';
import { getShell } from '../lib/shell';
import {
  backupContentOptions,
  backupFormatOptions,
  backupSaveOptions,
  restoreFormatOptions,
  restoreOpenOptions,
  type BackupContent,
  type BackupFormat,
  type RestoreFormat,
} from './backupOptions';
import { BackupOptionSelect } from './BackupOptionSelect';
import { ErrorBanner, SuccessBanner } from './OutcomeBanner';
import { SourceLine } from './SourceLine';
import './BackupDialogs.css';

export interface BackupRestoreDialogProps {
  connectionId: string;
  database: string;
  onClose: () => void;
}

type Mode = 'backup' | 'restore';
type OptionList = 'backupFormat' | 'backupContent' | 'restoreFormat';

export function BackupRestoreDialog({ connectionId, database, onClose }: BackupRestoreDialogProps) {
  const titleId = useId();
  const connection = connectionStore((state) => state.connections.find((candidate) => candidate.id === connectionId));
  const [mode, setMode] = useState<Mode>('backup');
  const [outputPath, setOutputPath] = useState('');
  const [backupFormat, setBackupFormat] = useState<BackupFormat>('plain');
  const [content, setContent] = useState<BackupContent>('all');
  const [inputPath, setInputPath] = useState('');
  const [restoreFormat, setRestoreFormat] = useState<RestoreFormat>('auto');
  const [busy, setBusy] = useState(false);
  const [resultText, setResultText] = useState<string | null>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [openSelect, setOpenSelect] = useState<OptionList | null>(null);
  const displayName = connection?.name || 'this connection';

  const clearOutcome = () => {
    setResultText(null);
    setErrorMessage(null);
  };

  const browseOutput = async () => {
    try {
      const chosen = await getShell()?.dialog.save(backupSaveOptions(database, backupFormat));
      if (chosen) setOutputPath(chosen);
    } catch {
      // A dialog that failed to open changes nothing; the path can still be typed.
    }
  };

  const browseInput = async () => {
    try {
      const chosen = await getShell()?.dialog.open(restoreOpenOptions);
      if (chosen) setInputPath(chosen);
    } catch {
      // As for the save dialog.
    }
  };

  const run = async (call: () => Promise<unknown>, afterwards?: () => void) => {
    setBusy(true);
    clearOutcome();
    try {
      setResultText(String(await withHostKeyRetry(displayName, call)));
    } catch (failure) {
      setErrorMessage(errorText(failure));
    } finally {
      setBusy(false);
      afterwards?.();
    }
  };

  const start = () => {
    if (mode === 'backup') {
      void run(() =>
        api.backupDatabase({
          connection_id: connectionId,
          database,
          output_path: outputPath.trim(),
          format: backupFormat,
          schema_only: content === 'schema',
          data_only: content === 'data',
        }),
      );
    } else {
      void run(
        () => api.restoreDatabase({ connection_id: connectionId, database, input_path: inputPath.trim(), format: restoreFormat }),
        () => connectionStore.getState().invalidateSchema(connectionId),
      );
    }
  };

  const switchMode = (next: Mode) => {
    setMode(next);
    clearOutcome();
    setOpenSelect(null);
  };

  // Opening one list names it, which closes any other.
  const listOpening = (list: OptionList) => ({
    open: openSelect === list,
    onOpenChange: (open: boolean) => setOpenSelect((current) => (open ? list : current === list ? null : current)),
  });

  const path = mode === 'backup' ? outputPath : inputPath;
  const canStart = path.trim() !== '' && !busy;

  return (
    <Dialog onClose={onClose} className="dialog br-dialog" labelledBy={titleId} busy={busy}>
      <div className="dialog-header">
        <h2 id={titleId}>Backup &amp; Restore</h2>
        <button type="button" className="btn-icon" aria-label="Close" title="Close" onClick={onClose} disabled={busy}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <div className="dialog-body br-body">
        <div className="form-group">
          <span className="form-label">Source database</span>
          <SourceLine connection={connection} database={database} />
        </div>
        <div className="form-group">
          <span className="form-label">Operation</span>
          <div className="br-modes">
            <button type="button" className="br-mode" aria-pressed={mode === 'backup'} disabled={busy} onClick={() => switchMode('backup')}>
              <Download size={14} aria-hidden="true" /> Backup
            </button>
            <button type="button" className="br-mode" aria-pressed={mode === 'restore'} disabled={busy} onClick={() => switchMode('restore')}>
              <Upload size={14} aria-hidden="true" /> Restore
            </button>
          </div>
        </div>
        {mode === 'backup' ? (
          <>
            <div className="form-group">
              <label htmlFor={`${titleId}-output`}>Output file path</label>
              <div className="br-path">
                <input
                  id={`${titleId}-output`}
                  value={outputPath}
                  placeholder={`${database}_backup.sql`}
                  onChange={(event) => {
                    setOutputPath(event.target.value);
                    clearOutcome();
                  }}
                />
                <button
                  type="button"
                  className="br-browse"
                  title="Browse..."
                  aria-label="Browse for the output file"
                  disabled={busy}
                  onClick={() => void browseOutput()}
                >
                  <FolderOpen size={14} aria-hidden="true" />
                </button>
              </div>
            </div>
            <div className="br-columns">
              <div className="form-group">
                <span className="form-label br-heading" id={`${titleId}-format`}>
                  Format
                </span>
                <BackupOptionSelect
                  value={backupFormat}
                  options={backupFormatOptions}
                  {...listOpening('backupFormat')}
                  disabled={busy}
                  labelledBy={`${titleId}-format`}
                  onChange={(value) => {
                    setBackupFormat(value as BackupFormat);
                    clearOutcome();
                  }}
                />
              </div>
              <div className="form-group">
                <span className="form-label br-heading" id={`${titleId}-content`}>
                  Content
                </span>
                <BackupOptionSelect
                  value={content}
                  options={backupContentOptions}
                  {...listOpening('backupContent')}
                  disabled={busy}
                  labelledBy={`${titleId}-content`}
                  onChange={(value) => {
                    setContent(value as BackupContent);
                    clearOutcome();
                  }}
                />
              </div>
            </div>
          </>
        ) : (
          <>
            <div className="form-group">
              <label htmlFor={`${titleId}-input`}>Input file path</label>
              <div className="br-path">
                <input
                  id={`${titleId}-input`}
                  value={inputPath}
                  placeholder="Select a backup file..."
                  onChange={(event) => {
                    setInputPath(event.target.value);
                    clearOutcome();
                  }}
                />
                <button
                  type="button"
                  className="br-browse"
                  title="Browse..."
                  aria-label="Browse for the backup file"
                  disabled={busy}
                  onClick={() => void browseInput()}
                >
                  <FolderOpen size={14} aria-hidden="true" />
                </button>
              </div>
            </div>
            <div className="form-group">
              <span className="form-label br-heading" id={`${titleId}-restore-format`}>
                Format
              </span>
              <BackupOptionSelect
                value={restoreFormat}
                options={restoreFormatOptions}
                {...listOpening('restoreFormat')}
                disabled={busy}
                labelledBy={`${titleId}-restore-format`}
                onChange={(value) => {
                  setRestoreFormat(value as RestoreFormat);
                  clearOutcome();
                }}
              />
            </div>
            {inputPath.trim() !== '' && (
              <div className="br-banner br-banner--warning">
                <AlertTriangle size={14} aria-hidden="true" />
                <span>
                  Restoring will overwrite existing data in <strong>{database}</strong>.
                </span>
              </div>
            )}
          </>
        )}
        {resultText !== null && !busy && <SuccessBanner title={mode === 'backup' ? 'Backup complete' : 'Restore complete'} text={resultText} />}
        {errorMessage !== null && !busy && <ErrorBanner title={mode === 'backup' ? 'Backup failed' : 'Restore failed'} text={errorMessage} />}
      </div>
      <div className="dialog-footer">
        <div className="dialog-footer-right">
          <button type="button" className="btn-secondary" onClick={onClose} disabled={busy}>
            Cancel
          </button>
          <button type="button" className="btn-primary" onClick={start} disabled={!canStart}>
            {busy ? (
              <LoaderCircle className="spin" size={14} aria-hidden="true" />
            ) : mode === 'backup' ? (
              <Download size={14} aria-hidden="true" />
            ) : (
              <Upload size={14} aria-hidden="true" />
            )}
            {mode === 'backup' ? (busy ? 'Backing up...' : 'Start Backup') : busy ? 'Restoring...' : 'Start Restore'}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
