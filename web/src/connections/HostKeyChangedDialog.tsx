// Tells the user that an SSH server presented a host key other than the recorded one and asks whether to
// forget the recorded key and retry, answering the connection store's `pendingHostKeyMismatch`.
// Invariant: only "Forget & retry" answers true; every other way out (Cancel, close, Escape) answers
// false, and a click beside the dialog answers nothing.
import { useId, useRef } from 'react';
import { ShieldAlert, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { connectionStore } from '../lib/connectionStore';
import './sshDialogs.css';
import './HostKeyChangedDialog.css';

export function HostKeyChangedDialog() {
  const question = connectionStore((state) => state.pendingHostKeyMismatch);
  const titleId = useId();
  const leadId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  if (!question) return null;

  const { host, port, fingerprint, knownHostsPath } = question.info;
  const decline = () => question.resolve(false);

  return (
    <Dialog
      portal
      role="alertdialog"
      className="host-mismatch-prompt"
      overlayClassName="host-mismatch-overlay"
      labelledBy={titleId}
      describedBy={leadId}
      closeOnOverlayClick={false}
      initialFocusRef={cancelRef}
      onClose={decline}
    >
      <div className="host-mismatch-prompt__header">
        <h2 className="host-mismatch-prompt__title" id={titleId}>
          <ShieldAlert size={16} aria-hidden="true" />
          SSH host key changed
        </h2>
        <button type="button" className="host-mismatch-prompt__close" aria-label="Cancel" data-dialog-close onClick={decline}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="host-mismatch-prompt__body">
        <p className="host-mismatch-prompt__lead" id={leadId}>
          The SSH server{' '}
          <strong>
            {host}:{port}
          </strong>{' '}
          presented a different host key than the one Morvex recorded last time. This can happen after a legitimate key rotation, but it&apos;s also what an
          active man-in-the-middle attack looks like — only continue if you recognise the new fingerprint.
        </p>
        <dl className="host-mismatch-prompt__meta">
          <dt>Connection</dt>
          <dd>{question.connectionName.trim() || '(unnamed)'}</dd>
          <dt>New fingerprint</dt>
          <dd className="host-mismatch-prompt__fp">{fingerprint}</dd>
          <dt>Recorded in</dt>
          <dd className="host-mismatch-prompt__path">{knownHostsPath}</dd>
        </dl>
      </div>
      <div className="host-mismatch-prompt__footer">
        <button ref={cancelRef} type="button" className="btn-secondary" onClick={decline}>
          Cancel
        </button>
        <button type="button" className="btn-danger" onClick={() => question.resolve(true)}>
          Forget &amp; retry
        </button>
      </div>
    </Dialog>
  );
}
