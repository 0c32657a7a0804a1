// Creates, edits and duplicates a saved connection, and tests one before or instead of saving it: a
// section list on the left, the active section's card on the right, test and save in the footer.
// Invariants: the record is normalized (trimmed, unused SSH fields cleared) before every test and
// save, so what is tested is exactly what is saved; only Save stores anything, and only through the
// connection store.
import { useId, type ReactNode } from 'react';
import { Check, CircleAlert, Database, Key, Loader2, Lock, Shield, UserRound, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import type { ConnectionConfig, DbType } from '../lib/records';
import { BrowseButton, FormField, PortInput, ToggleSwitch, type FieldInputProps } from './connectionFields';
import { connectionColors, dialogTitles, errorBadgeTitle, loopbackHost, sectionErrorCount, type ConnectionSection, type SectionId } from './connectionForm';
import { DbTypeDropdown } from './DbTypeDropdown';
import { FolderInput } from './FolderInput';
import { SshTunnelSection } from './SshTunnelSection';
import { useConnectionDialog, type ConnectionDialogProps, type Field, type TestStatus } from './useConnectionDialog';
import './ConnectionDialog.css';

const sectionIcons: Record<SectionId, typeof Database> = {
  general: Database,
  authentication: UserRound,
  security: Shield,
  ssh: Key,
};

export function ConnectionDialog({ onClose, editConfig, duplicate, askFor }: ConnectionDialogProps) {
  const titleId = useId();
  const dialog = useConnectionDialog({ onClose, editConfig, duplicate, askFor });
  return (
    <Dialog
      onClose={onClose}
      className="dialog connection-dialog"
      labelledBy={titleId}
      busy={dialog.saving}
      closeOnOverlayClick={false}
      testId="connection-dialog"
    >
      <div className="dialog-header">
        <h2 id={titleId}>{dialogTitles[dialog.mode]}</h2>
        <button type="button" className="btn-icon" aria-label="Close" title="Close" data-dialog-close disabled={dialog.saving} onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <div className="connection-dialog-body">
        <nav className="connection-dialog-nav" aria-label="Connection settings sections">
          {dialog.sections.map((entry) => (
            <SectionButton
              key={entry.id}
              section={entry}
              active={entry.id === dialog.section.id}
              errorCount={dialog.submitted ? sectionErrorCount(dialog.errors, entry.id) : 0}
              onSelect={() => dialog.setActiveSection(entry.id)}
            />
          ))}
        </nav>
        <div className="connection-dialog-content" ref={dialog.contentRef}>
          <section className="connection-section-card" data-section={dialog.section.id}>
            <div className="connection-section-heading">
              <div className="connection-section-heading__text">
                <h3>{dialog.section.label}</h3>
                <p>{dialog.section.description}</p>
              </div>
              {dialog.section.id === 'ssh' && (
                <div className="connection-section-heading__action">
                  <ToggleSwitch
                    checked={dialog.form.ssh_enabled}
                    ariaLabel="Use an SSH tunnel"
                    onChange={(checked) => dialog.updateField('ssh_enabled', checked)}
                  >
                    {dialog.form.ssh_enabled ? 'Enabled' : 'Disabled'}
                  </ToggleSwitch>
                </div>
              )}
            </div>
            <div className="connection-section-fields">
              {dialog.section.id === 'general' && (
                <GeneralSection
                  {...dialog.fieldProps}
                  onKindChange={dialog.chooseKind}
                  onColorChange={(color) => dialog.setForm((current) => ({ ...current, color }))}
                />
              )}
              {dialog.section.id === 'authentication' && <AuthenticationSection {...dialog.fieldProps} />}
              {dialog.section.id === 'security' && <SecuritySection form={dialog.form} updateField={dialog.updateField} />}
              {dialog.section.id === 'ssh' && <SshTunnelSection {...dialog.fieldProps} />}
            </div>
          </section>
          {dialog.formError && (
            <div className="error-box connection-form-error" role="alert">
              <CircleAlert size={16} aria-hidden="true" />
              <span>{dialog.formError}</span>
            </div>
          )}
        </div>
      </div>
      <div className="dialog-footer">
        <div className="dialog-footer-left">
          <button
            type="button"
            className={dialog.testing ? 'btn-secondary btn-test-conn btn-test-conn--testing' : 'btn-secondary btn-test-conn'}
            disabled={dialog.testing || dialog.saving}
            onClick={() => void dialog.test()}
          >
            {dialog.testing ? (
              <>
                <Loader2 className="spin" size={14} aria-hidden="true" /> Testing…
              </>
            ) : dialog.testStatus === 'none' ? (
              'Test Connection'
            ) : (
              'Test again'
            )}
          </button>
          <TestStatusPill status={dialog.testStatus} />
        </div>
        <div className="dialog-footer-right">
          <button type="button" className="btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn-primary" disabled={dialog.saving} onClick={() => void dialog.save()}>
            {dialog.saving && <Loader2 className="spin" size={14} aria-hidden="true" />}
            {dialog.saveLabel}
          </button>
        </div>
      </div>
    </Dialog>
  );
}

interface SectionButtonProps {
  section: ConnectionSection;
  active: boolean;
  errorCount: number;
  onSelect(): void;
}

function SectionButton({ section, active, errorCount, onSelect }: SectionButtonProps) {
  const Icon = sectionIcons[section.id];
  const classes = ['connection-nav-item', active && 'connection-nav-item--active', errorCount > 0 && 'connection-nav-item--error'].filter(Boolean).join(' ');
  return (
    <button type="button" className={classes} aria-current={active ? 'true' : undefined} data-section={section.id} onClick={onSelect}>
      <Icon className="connection-nav-item__icon" size={14} aria-hidden="true" />
      <span className="connection-nav-item__text">
        <span className="connection-nav-item__label">{section.label}</span>
        <span className="connection-nav-item__description">{section.description}</span>
      </span>
      {errorCount > 0 && (
        <span className="connection-nav-item__error" title={errorBadgeTitle(errorCount)}>
          <CircleAlert size={12} aria-hidden="true" />
          {errorCount}
        </span>
      )}
    </button>
  );
}

function TestStatusPill({ status }: { status: TestStatus }) {
  if (status === 'none') return null;
  const success = status === 'success';
  return (
    <span className={`connection-test-status connection-test-status--${success ? 'success' : 'error'}`} role="status">
      {success ? <Check size={14} aria-hidden="true" /> : <X size={14} aria-hidden="true" />}
      {success ? 'Connected' : 'Failed'}
    </span>
  );
}

interface SectionProps {
  form: ConnectionConfig;
  updateField: <K extends Field>(field: K, value: ConnectionConfig[K]) => void;
  touchField: (field: Field) => void;
  getFieldError: (field: Field) => string | undefined;
}

type BoundInput = Pick<SectionProps, 'form' | 'updateField' | 'touchField'>;

/** A text input bound to one text field of the form; it marks the field touched when left. */
function TextInput(
  props: BoundInput &
    Partial<FieldInputProps> & {
      field: 'name' | 'host' | 'database' | 'user' | 'password';
      placeholder?: string;
      type?: 'text' | 'password';
    },
) {
  const { form, updateField, touchField, field, type = 'text', ...inputProps } = props;
  return (
    <input
      {...inputProps}
      type={type}
      autoComplete="off"
      spellCheck={false}
      value={form[field] ?? ''}
      onChange={(event) => updateField(field, event.target.value)}
      onBlur={() => touchField(field)}
    />
  );
}

function GeneralSection(props: SectionProps & { onKindChange(kind: DbType): void; onColorChange(color: string): void }) {
  const { form, updateField, touchField, getFieldError, onKindChange, onColorChange } = props;
  const bound = { form, updateField, touchField };
  const sqlite = form.db_type === 'sqlite';
  const cassandra = form.db_type === 'cassandra';
  return (
    <>
      <div className="form-row">
        <FormField label="Database Type" className="form-group--db-type">
          {(input) => <DbTypeDropdown {...input} value={form.db_type} onChange={onKindChange} />}
        </FormField>
        <FormField label="Connection Name" error={getFieldError('name')}>
          <TextInput {...bound} field="name" placeholder="My Database" />
        </FormField>
      </div>
      <div className="form-row">
        <FormField label="Folder (optional)">
          {(input) => <FolderInput {...input} value={form.group} onChange={(group) => updateField('group', group)} />}
        </FormField>
        <FormField label="Color" group className="form-group--color">
          <ColorPicker value={form.color} onChange={onColorChange} />
        </FormField>
      </div>
      {sqlite ? (
        <FormField
          label="Database File Path"
          description="SQLite connections use a local database file instead of a network host. Tilde paths like ~/database.db are supported."
          error={getFieldError('database')}
        >
          {(input) => (
            <div className="file-picker">
              <TextInput {...bound} {...input} field="database" placeholder="~/database.db" />
              <BrowseButton title="Select SQLite database file" onChosen={(path) => updateField('database', path)} />
            </div>
          )}
        </FormField>
      ) : (
        <>
          <div className="form-row">
            <FormField label="Host" error={getFieldError('host')}>
              <TextInput {...bound} field="host" placeholder={loopbackHost} />
            </FormField>
            <FormField label="Port" error={getFieldError('port')} className="form-group--port">
              <PortInput value={form.port} onChange={(port) => updateField('port', port)} onBlur={() => touchField('port')} />
            </FormField>
          </div>
          <FormField label={cassandra ? 'Keyspace (optional)' : 'Database (optional)'} error={getFieldError('database')}>
            <TextInput {...bound} field="database" placeholder={cassandra ? 'my_keyspace' : 'mydb'} />
          </FormField>
        </>
      )}
    </>
  );
}

function ColorPicker({ value, onChange }: { value: string; onChange(color: string): void }) {
  return (
    <div className="color-picker">
      {connectionColors.map((color) => (
        <button
          key={color}
          type="button"
          className="color-dot"
          style={{ background: color }}
          aria-label={`Use colour ${color}`}
          aria-pressed={color === value}
          onClick={() => onChange(color)}
        />
      ))}
    </div>
  );
}

function AuthenticationSection({ form, updateField, touchField, getFieldError }: SectionProps) {
  const bound = { form, updateField, touchField };
  return (
    <>
      <div className="auth-method-card auth-method-card--active">
        <Lock size={16} aria-hidden="true" />
        <span>
          <strong>Password</strong>
          <span>Sign in with a database username and password.</span>
        </span>
      </div>
      <div className="form-row">
        <FormField label="Username" error={getFieldError('user')}>
          <TextInput {...bound} field="user" placeholder="postgres" />
        </FormField>
        <FormField label="Password">
          <TextInput {...bound} field="password" type="password" />
        </FormField>
      </div>
    </>
  );
}

function SecuritySection({ form, updateField }: Pick<SectionProps, 'form' | 'updateField'>): ReactNode {
  const labelId = useId();
  if (form.db_type === 'cassandra') {
    return (
      <p className="connection-section-note">TLS settings aren't available for Cassandra / ScyllaDB connections yet; the driver's default transport is used.</p>
    );
  }
  return (
    <div className="form-group">
      <span className="form-label" id={labelId}>
        Transport security
      </span>
      <div className="security-options" role="group" aria-labelledby={labelId}>
        <ToggleSwitch
          checked={form.ssl}
          onChange={(checked) => {
            updateField('ssl', checked);
            if (!checked) updateField('trust_server_cert', false);
          }}
        >
          SSL / TLS
        </ToggleSwitch>
        <ToggleSwitch checked={form.trust_server_cert} disabled={!form.ssl} nested onChange={(checked) => updateField('trust_server_cert', checked)}>
          Trust server certificate
        </ToggleSwitch>
      </div>
    </div>
  );
}
