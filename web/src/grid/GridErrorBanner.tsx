// The banner under the grid's toolbar with the failure of the last save or load, as the backend wrote it.
// Invariant: the text is rendered as text with its line breaks kept; dismissing clears both failures.
import { X } from 'lucide-react';

export function GridErrorBanner({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  return (
    <div className="grid-error-banner" role="alert">
      <span className="grid-error-text">{text}</span>
      <button type="button" className="grid-error-dismiss" title="Dismiss" aria-label="Dismiss error" onClick={onDismiss}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
