// What a view that loads one answer shows in its place meanwhile: a spinning loader with a text, or
// the failure's text unchanged (as text, never markup), centred in the view.
import { LoaderCircle } from 'lucide-react';
import type { ReactNode } from 'react';
import './ViewStatus.css';

export function ViewLoading({ text, size = 24, className }: { text: string; size?: number; className?: string }) {
  return (
    <div className={className ? `view-status ${className}` : 'view-status'} role="status">
      <LoaderCircle className="spin" size={size} aria-hidden="true" />
      {text}
    </div>
  );
}

export function ViewError({ text, children }: { text: string; children?: ReactNode }) {
  return (
    <div className="view-status">
      <div className="view-status-error" role="alert">
        {text}
      </div>
      {children}
    </div>
  );
}
