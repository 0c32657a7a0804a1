// The building blocks every sub-tab of the activity dashboard is built from: the loading screen, the error
// banner, the search box and the empty state. Invariant: server text is rendered as text only.
import type { ComponentType, ReactNode } from 'react';
import { LoaderCircle, Search, type LucideProps } from 'lucide-react';

export function PanelLoading({ text }: { text: string }) {
  return (
    <div className="activity-loading">
      <LoaderCircle size={24} className="spin" aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}

export function PanelError({ error, alert = false }: { error: string | null; alert?: boolean }) {
  if (error === null) return null;
  return (
    <div className="activity-error" role={alert ? 'alert' : undefined}>
      {error}
    </div>
  );
}

export function PanelSearch({ value, onChange, label, placeholder }: { value: string; onChange: (text: string) => void; label: string; placeholder: string }) {
  return (
    <label className="config-search">
      <Search size={14} aria-hidden="true" />
      <input type="text" value={value} aria-label={label} placeholder={placeholder} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

export function PanelEmpty({ icon: Icon, text }: { icon: ComponentType<LucideProps>; text: string }) {
  return (
    <div className="dashboard-empty-state">
      <Icon size={32} strokeWidth={1.2} aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}

export function CountChip({ children, className = 'activity-count' }: { children: ReactNode; className?: string }) {
  return <span className={className}>{children}</span>;
}
