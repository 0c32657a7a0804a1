// The question asked before a destructive or server-affecting action.
// Invariant: the dialog never closes itself; a failing action leaves it open with the error shown,
// and a second confirm while one runs does nothing.
import { useEffect, useId, useRef, useState } from 'react';
import { LoaderCircle, TriangleAlert } from 'lucide-react';
import { Dialog } from './Dialog';
import './ConfirmDialog.css';

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel?: string;
  danger?: boolean;
  onConfirm: () => unknown;
  onCancel: () => void;
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

export function ConfirmDialog({ title, message, confirmLabel = 'Confirm', danger = false, onConfirm, onCancel }: ConfirmDialogProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);
  const mounted = useRef(true);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const messageId = useId();

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const confirm = async () => {
    if (running.current) return;
    running.current = true;
    setError(null);
    try {
      const outcome = onConfirm();
      if (outcome instanceof Promise) {
        setBusy(true);
        await outcome;
      }
    } catch (failure) {
      if (mounted.current) setError(errorMessage(failure));
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  return (
    <Dialog
      onClose={onCancel}
      className="confirm-dialog"
      role="alertdialog"
      labelledBy={titleId}
      describedBy={messageId}
      busy={busy}
      initialFocusRef={danger ? cancelRef : confirmRef}
      testId="confirm-dialog"
    >
      <TriangleAlert className="confirm-dialog-icon" size={22} aria-hidden="true" />
      <h3 id={titleId}>{title}</h3>
      <p id={messageId}>{message}</p>
      {error !== null && (
        <div className="confirm-dialog-error" role="alert">
          {error}
        </div>
      )}
      <div className="confirm-dialog-actions">
        <button ref={cancelRef} type="button" className="btn-secondary" onClick={onCancel} disabled={busy}>
          Cancel
        </button>
        <button ref={confirmRef} type="button" className={danger ? 'btn-danger' : 'btn-primary'} onClick={() => void confirm()} disabled={busy}>
          {busy && <LoaderCircle className="spin" size={14} aria-hidden="true" />}
          {confirmLabel}
        </button>
      </div>
    </Dialog>
  );
}
