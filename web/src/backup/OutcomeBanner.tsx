// The outcome of a backup, a restore or a copy: a success box with the backend's answer, a warning
// box for an answer that reports errors the run went past, or an error box with its whole text,
// copyable.
import { AlertTriangle, CheckCircle2, XCircle } from 'lucide-react';
import { CopyableError } from '../components/CopyableError';

export function SuccessBanner({ title, text }: { title: string; text: string }) {
  return (
    <div className="br-banner br-banner--success" role="status">
      <CheckCircle2 size={14} aria-hidden="true" />
      <div>
        <strong>{title}</strong>
        <div>{text}</div>
      </div>
    </div>
  );
}

export function WarningBanner({ title, text }: { title: string; text: string }) {
  return (
    <div className="br-banner br-banner--warning" role="alert">
      <AlertTriangle size={14} aria-hidden="true" />
      <div>
        <strong>{title}</strong>
        <div>{text}</div>
      </div>
    </div>
  );
}

export function ErrorBanner({ title, text }: { title: string; text: string }) {
  return (
    <div className="br-banner br-banner--error" role="alert">
      <XCircle size={14} aria-hidden="true" />
      <div>
        <strong>{title}</strong>
        <CopyableError message={text} />
      </div>
    </div>
  );
}
