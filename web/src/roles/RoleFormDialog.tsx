// The form that creates a role or edits one: name (fixed when editing), password, four flags and
// the connection limit. Invariant: while saving it cannot be closed by its close button or Escape.
import { useId } from 'react';
import { LoaderCircle, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { limitFromInput, type RoleForm } from './roleForm';

type Flag = 'can_login' | 'is_superuser' | 'can_create_db' | 'can_create_role';

const flags: [Flag, string][] = [
  ['can_login', 'Can Login'],
  ['is_superuser', 'Superuser'],
  ['can_create_db', 'Create DB'],
  ['can_create_role', 'Create Role'],
];

export interface RoleFormDialogProps {
  editing: boolean;
  form: RoleForm;
  error: string | null;
  saving: boolean;
  onChange: (form: RoleForm) => void;
  onSubmit: () => void;
  onClose: () => void;
}

export function RoleFormDialog({ editing, form, error, saving, onChange, onSubmit, onClose }: RoleFormDialogProps) {
  const titleId = useId();
  const set = (fields: Partial<RoleForm>) => onChange({ ...form, ...fields });
  return (
    <Dialog
      onClose={onClose}
      className="dialog role-form"
      labelledBy={titleId}
      busy={saving}
      closeOnOverlayClick={false}
      closeOnEscape={!saving}
      as="form"
      onSubmit={(event) => {
        event.preventDefault();
        if (!saving) onSubmit();
      }}
    >
      <div className="role-form-header">
        <h3 id={titleId}>{editing ? 'Edit Role' : 'Create Role'}</h3>
        <button type="button" className="btn-icon" aria-label="Close" title="Close" disabled={saving} onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      {error !== null && (
        <div className="role-form-error" role="alert">
          {error}
        </div>
      )}
      <label className="role-form-field">
        Name
        <input type="text" value={form.name} placeholder="role_name" disabled={editing} onChange={(event) => set({ name: event.target.value })} />
      </label>
      <label className="role-form-field">
        <span>Password {editing && <span className="role-form-hint">(leave blank to keep current)</span>}</span>
        <input
          type="password"
          value={form.password}
          placeholder="••••••••"
          autoComplete="new-password"
          onChange={(event) => set({ password: event.target.value })}
        />
      </label>
      <div className="role-form-flags">
        {flags.map(([flag, label]) => (
          <label key={flag} className="role-form-flag">
            <input type="checkbox" checked={form[flag]} onChange={(event) => set({ [flag]: event.target.checked })} />
            {label}
          </label>
        ))}
      </div>
      <label className="role-form-field">
        Connection Limit (-1 = no limit)
        <input
          type="number"
          min={-1}
          placeholder="-1"
          value={form.connection_limit < 0 ? '' : String(form.connection_limit)}
          onChange={(event) => set({ connection_limit: limitFromInput(event.target.value) })}
        />
      </label>
      <div className="role-form-footer">
        <button type="button" className="btn-secondary" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" className="btn-primary" disabled={saving}>
          {saving ? <LoaderCircle size={16} className="spin" aria-label="Saving" /> : editing ? 'Save' : 'Create'}
        </button>
      </div>
    </Dialog>
  );
}
