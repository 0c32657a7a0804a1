// The outcome of a backup, a restore or a copy: a success box with the backend's answer, or an
// error box with its whole text, copyable.
import { CheckCircle2, XCircle } from 'lucide-react';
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
