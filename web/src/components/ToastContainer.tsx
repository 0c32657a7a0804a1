// The stack of toasts in the window's bottom-right corner; mounted once by the application root.
// Invariant: a toast's timer is paused while the pointer or the focus is on it, and only then.
import type { FocusEvent } from 'react';
import { CircleAlert, CircleCheck, Info, X } from 'lucide-react';
import { toastStore, type Toast } from '../lib/toastStore';
import './ToastContainer.css';

const icons = { success: CircleCheck, error: CircleAlert, info: Info };

function ToastItem({ toast }: { toast: Toast }) {
  const { pauseToast, resumeToast, removeToast } = toastStore.getState();
  const Icon = icons[toast.type];
  const isError = toast.type === 'error';
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (event.currentTarget.contains(event.relatedTarget as Node | null)) return;
    resumeToast(toast.id);
  };
  return (
    <div
      className={`toast toast-${toast.type}`}
      role={isError ? 'alert' : 'status'}
      aria-live={isError ? 'assertive' : 'polite'}
      aria-atomic="true"
      data-testid={`toast-${toast.type}`}
      onMouseEnter={() => pauseToast(toast.id)}
      onMouseLeave={() => resumeToast(toast.id)}
      onFocus={() => pauseToast(toast.id)}
      onBlur={onBlur}
    >
      <Icon className="toast-icon" size={16} aria-hidden="true" />
      <div className="toast-message">{toast.message}</div>
      <button type="button" className="toast-close" aria-label="Dismiss notification" title="Dismiss" onClick={() => removeToast(toast.id)}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

export function ToastContainer() {
  const toasts = toastStore((state) => state.toasts);
  return (
    <div className="toast-container">
      {toasts.map((toast) => (
        <ToastItem key={toast.id} toast={toast} />
      ))}
    </div>
  );
}
