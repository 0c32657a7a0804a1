// The roles of one connection's server: listed with their flags and limit, created, edited and
// dropped through the backend, which decides what each database kind allows. Invariant: only the
// latest list request's answer is applied, and passwords live only in the open form.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Check, LoaderCircle, Plus, Shield, SquarePen, Trash2, Users, X } from 'lucide-react';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import type { RoleInfo } from '../lib/records';
import { alterRoleRequest, createRoleRequest, emptyRoleForm, roleFormFromRole, type RoleForm } from './roleForm';
import { RoleFormDialog } from './RoleFormDialog';
import './RolesView.css';

type Flag = 'can_login' | 'is_superuser' | 'can_create_db' | 'can_create_role' | 'is_replication';

const flagColumns: [Flag, string][] = [
  ['can_login', 'Login'],
  ['is_superuser', 'Superuser'],
  ['can_create_db', 'Create DB'],
  ['can_create_role', 'Create Role'],
  ['is_replication', 'Replication'],
];

function FlagBadge({ on }: { on: boolean }) {
  return (
    <span className={on ? 'role-badge-yes' : 'role-badge-no'} aria-label={on ? 'yes' : 'no'}>
      {on ? <Check size={12} aria-hidden="true" /> : <X size={12} aria-hidden="true" />}
    </span>
  );
}

export function RolesView({ connectionId }: { connectionId: string }) {
  const [roles, setRoles] = useState<RoleInfo[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [editing, setEditing] = useState<RoleInfo | null>(null);
  const [dropping, setDropping] = useState<RoleInfo | null>(null);
  const [saving, setSaving] = useState(false);
  const [formError, setFormError] = useState<string | null>(null);
  const [form, setForm] = useState<RoleForm>(emptyRoleForm);
  const loadCounter = useRef(0);

  const load = useCallback(async () => {
    const request = ++loadCounter.current;
    setLoading(true);
    setError(null);
    try {
      const answer = await api.listRoles(connectionId);
      if (request === loadCounter.current) setRoles(answer);
    } catch (failure) {
      if (request === loadCounter.current) setError(errorText(failure));
    } finally {
      if (request === loadCounter.current) setLoading(false);
    }
  }, [connectionId]);

  useEffect(() => {
    void load();
    // An unmounted view applies no answer: the counter moves past every request it made.
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a counter, not a node: the cleanup must move past its latest value
      loadCounter.current++;
    };
  }, [load]);

  const closeForm = () => {
    setCreating(false);
    setEditing(null);
    setForm(emptyRoleForm);
    setFormError(null);
  };

  const openCreate = () => {
    setForm(emptyRoleForm);
    setFormError(null);
    setCreating(true);
  };

  const openEdit = (role: RoleInfo) => {
    setForm(roleFormFromRole(role));
    setFormError(null);
    setEditing(role);
  };

  const submit = async () => {
    if (form.name.trim() === '' || (!creating && !editing)) {
      setFormError('Name is required');
      return;
    }
    setSaving(true);
    setFormError(null);
    try {
      if (editing) {
        await api.alterRole(alterRoleRequest(connectionId, editing, form));
        setEditing(null);
      } else {
        await api.createRole(createRoleRequest(connectionId, form));
        setCreating(false);
      }
      setForm(emptyRoleForm);
      void load();
    } catch (failure) {
      setFormError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  const drop = async (role: RoleInfo) => {
    try {
      await api.dropRole({ connection_id: connectionId, name: role.name });
    } catch (failure) {
      throw new Error(`Couldn't drop role "${role.name}": ${errorText(failure)}`);
    }
    setDropping(null);
    void load();
  };

  return (
    <div className="role-manager">
      <div className="role-toolbar">
        <div className="role-toolbar-title">
          <Shield size={18} aria-hidden="true" />
          <span>Users &amp; Roles</span>
        </div>
        <button type="button" className="btn-primary role-create-btn" disabled={loading} onClick={openCreate}>
          <Plus size={16} aria-hidden="true" />
          Create Role
        </button>
      </div>
      {error !== null && <div className="role-error-banner">{error}</div>}
      <div className="role-table-area">
        {loading ? (
          <div className="role-loading">
            <LoaderCircle size={28} className="spin" aria-hidden="true" />
            <span>Loading roles...</span>
          </div>
        ) : (
          <table className="role-table">
            <thead>
              <tr>
                <th>Name</th>
                {flagColumns.map(([flag, label]) => (
                  <th key={flag}>{label}</th>
                ))}
                <th>Conn Limit</th>
                <th className="role-actions-th">Actions</th>
              </tr>
            </thead>
            <tbody>
              {roles.length === 0 ? (
                <tr>
                  <td colSpan={8} className="role-empty">
                    <Users size={32} aria-hidden="true" />
                    <span>No roles found</span>
                  </td>
                </tr>
              ) : (
                roles.map((role) => (
                  <tr key={role.name}>
                    <td className="role-name">{role.name}</td>
                    {flagColumns.map(([flag]) => (
                      <td key={flag}>
                        <FlagBadge on={role[flag]} />
                      </td>
                    ))}
                    <td className="role-limit">{role.connection_limit < 0 ? '∞' : role.connection_limit}</td>
                    <td className="role-actions">
                      <button type="button" className="btn-icon" title="Edit" aria-label={`Edit role ${role.name}`} onClick={() => openEdit(role)}>
                        <SquarePen size={14} aria-hidden="true" />
                      </button>
                      <button type="button" className="btn-icon" title="Drop" aria-label={`Drop role ${role.name}`} onClick={() => setDropping(role)}>
                        <Trash2 size={14} aria-hidden="true" />
                      </button>
                    </td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
        )}
      </div>
      {(creating || editing) && (
        <RoleFormDialog
          editing={editing !== null}
          form={form}
          error={formError}
          saving={saving}
          onChange={setForm}
          onSubmit={() => void submit()}
          onClose={closeForm}
        />
      )}
      {dropping && (
        <ConfirmDialog
          title="Drop Role"
          message={`Drop role "${dropping.name}"? This cannot be undone.`}
          confirmLabel="Drop"
          danger
          onConfirm={() => drop(dropping)}
          onCancel={() => setDropping(null)}
        />
      )}
    </div>
  );
}
