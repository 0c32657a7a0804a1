// The outcome of a backup, a restore or a copy: a success box with the backend's answer, a warning
// box for an answer that reports errors the run went past, or an error box with its whole text,
// copyable.
import { AlertTriangle, CheckCircle2, XCircle } from 'lucide-react';
import { CopyableError } from '../components/CopyableError';

// A box with a title and the answer's text under it, as a success tells it or as a warning.
function AnswerBanner({ tone, title, text }: { tone: 'success' | 'warning'; title: string; text: string }) {
  const Icon = tone === 'success' ? CheckCircle2 : AlertTriangle;
  return (
    <div className={`br-banner br-banner--${tone}`} role={tone === 'success' ? 'status' : 'alert'}>
      <Icon size={14} aria-hidden="true" />
      <div>
        <strong>{title}</strong>
        <div>{text}</div>
      </div>
    </div>
  );
}

export function SuccessBanner({ title, text }: { title: string; text: string }) {
  return <AnswerBanner tone="success" title={title} text={text} />;
}

export function WarningBanner({ title, text }: { title: string; text: string }) {
  return <AnswerBanner tone="warning" title={title} text={text} />;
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
