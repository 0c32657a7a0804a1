// The "SSH Tunnel" section of the connection dialog: the tunnel's host, port, user and authentication,
// filling empty fields from the user's SSH configuration, and the warnings a tunnel brings with it.
// Invariant: every edit goes through the dialog's `updateField`, so the dialog's form stays the only
// copy of the record; the section itself keeps nothing but the last import's status.
import { useEffect, useId, useRef, useState, type InputHTMLAttributes, type KeyboardEvent, type ReactNode } from 'react';
import { CircleAlert, Key, Lock } from 'lucide-react';
import { api } from '../lib/api';
import type { ConnectionConfig, SshAuthMethod, SshConfigEntry } from '../lib/records';
import { BrowseButton, FormField, PortInput, ToggleSwitch } from './connectionFields';
import {
  emptyAliasStatus,
  looksLikeSshAlias,
  sshConfigFailureStatus,
  sshConfigImport,
  tunnelWarnings,
  type ImportStatus,
  type TunnelWarning,
} from './sshTunnelForm';
import './SshTunnelSection.css';

export interface SshTunnelSectionProps {
  form: ConnectionConfig;
  updateField: <K extends keyof ConnectionConfig>(field: K, value: ConnectionConfig[K]) => void;
  touchField: (field: keyof ConnectionConfig) => void;
  getFieldError: (field: keyof ConnectionConfig) => string | undefined;
}

const authMethods: { method: SshAuthMethod; label: string; icon: typeof Lock; title?: string }[] = [
  { method: 'password', label: 'Password', icon: Lock },
  { method: 'identityfile', label: 'Identity file', icon: Key },
  {
    method: 'agent',
    label: 'SSH agent',
    icon: Key,
    title: 'Use the local ssh-agent (SSH_AUTH_SOCK on Linux/macOS, Pageant on Windows)',
  },
];

const aliasHint = 'Looks like an SSH config alias. Import config can fill host, user, port and identity file.';

export function SshTunnelSection({ form, updateField, touchField, getFieldError }: SshTunnelSectionProps) {
  const [importStatus, setImportStatus] = useState<ImportStatus | null>(null);
  // The lookup answers after a render or more: it fills what is empty in the form as it is then,
  // and an answer for an earlier click, or one arriving after the section is gone, is dropped.
  const latestForm = useRef(form);
  latestForm.current = form;
  const lookupCounter = useRef(0);
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  if (!form.ssh_enabled) {
    return (
      <div className="ssh-tunnel-section">
        <p className="connection-section-note">
          Tunnel database traffic through an SSH bastion. Turn on the toggle in the heading to configure the host, port and authentication.
        </p>
      </div>
    );
  }

  const importSshConfig = async () => {
    const alias = (form.ssh_host ?? '').trim();
    if (alias === '') {
      setImportStatus(emptyAliasStatus);
      return;
    }
    const lookup = ++lookupCounter.current;
    const isCurrent = () => mounted.current && lookup === lookupCounter.current;
    let entry: SshConfigEntry | null;
    try {
      entry = (await api.sshConfigLookup(alias)) ?? null;
    } catch (failure) {
      if (isCurrent()) setImportStatus(sshConfigFailureStatus(failure));
      return;
    }
    if (!isCurrent()) return;
    const { status, updates } = sshConfigImport(latestForm.current, alias, entry);
    for (const { field, value } of updates) updateField(field, value);
    setImportStatus(status);
  };

  const method = form.ssh_auth_method ?? 'password';
  const identity = method === 'identityfile';
  const prompt = form.ssh_prompt_passphrase;
  const warnings = tunnelWarnings(form);

  return (
    <div className="ssh-tunnel-section ssh-tunnel-section--enabled">
      <div className="ssh-tunnel-fields">
        {warnings.includes('tlsHostname') && <TunnelWarningBox warning="tlsHostname" />}
        {warnings.includes('cassandraPeers') && <TunnelWarningBox warning="cassandraPeers" />}

        <TunnelHostRow
          host={form.ssh_host ?? ''}
          port={form.ssh_port ?? 22}
          hostError={getFieldError('ssh_host')}
          portError={getFieldError('ssh_port')}
          importStatus={importStatus}
          onHostChange={(host) => updateField('ssh_host', host)}
          onPortChange={(port) => updateField('ssh_port', port)}
          touchField={touchField}
          onImport={importSshConfig}
        />

        <div className="form-row ssh-login-row">
          <FormField label="SSH username" error={getFieldError('ssh_user')}>
            <TextInput
              placeholder="ubuntu"
              value={form.ssh_user ?? ''}
              onChange={(event) => updateField('ssh_user', event.target.value)}
              onBlur={() => touchField('ssh_user')}
            />
          </FormField>
          <FormField label="Authentication" group>
            <AuthMethodToggle method={method} onChange={(next) => updateField('ssh_auth_method', next)} />
          </FormField>
        </div>

        <div className="ssh-tunnel-fields ssh-tunnel-fields--flush">
          {method === 'agent' && (
            <p className="form-field-description">
              Morvex will offer every identity loaded in your local ssh-agent until one is accepted. No passphrase is read or stored.
            </p>
          )}

          {identity && (
            <IdentityFileRow
              path={form.ssh_key_path ?? ''}
              error={getFieldError('ssh_key_path')}
              onChange={(path) => updateField('ssh_key_path', path)}
              onBlur={() => touchField('ssh_key_path')}
            />
          )}

          {method !== 'agent' && (
            <SecretField
              identity={identity}
              prompt={prompt}
              secret={form.ssh_password ?? ''}
              error={getFieldError('ssh_password')}
              onPromptChange={(ask) => updateField('ssh_prompt_passphrase', ask)}
              onSecretChange={(secret) => updateField('ssh_password', secret)}
              onBlur={() => touchField('ssh_password')}
            />
          )}
        </div>

        {warnings.includes('savedPassphrase') && <TunnelWarningBox warning="savedPassphrase" />}
      </div>
    </div>
  );
}

/** A text input for names and paths, which the browser should neither complete nor spell-check. */
function TextInput(props: InputHTMLAttributes<HTMLInputElement>) {
  return <input type="text" autoComplete="off" spellCheck={false} {...props} />;
}

interface TunnelHostRowProps {
  host: string;
  port: number;
  hostError?: string;
  portError?: string;
  importStatus: ImportStatus | null;
  onHostChange: (host: string) => void;
  onPortChange: (port: number) => void;
  touchField: (field: keyof ConnectionConfig) => void;
  onImport: () => void;
}

function TunnelHostRow({ host, port, hostError, portError, importStatus, onHostChange, onPortChange, touchField, onImport }: TunnelHostRowProps) {
  const statusId = useId();
  const hint = !importStatus && looksLikeSshAlias(host);
  return (
    <div className="form-row">
      <div className="ssh-host-column">
        <FormField label="Tunnel host" error={hostError}>
          {(input) => (
            <div className="file-picker">
              <TextInput
                {...input}
                aria-describedby={[input['aria-describedby'], importStatus || hint ? statusId : null].filter(Boolean).join(' ') || undefined}
                placeholder="bastion.example.com or ssh alias"
                title="A host name, IP address, or a Host alias from ~/.ssh/config"
                value={host}
                onChange={(event) => onHostChange(event.target.value)}
                onBlur={() => touchField('ssh_host')}
              />
              <button
                type="button"
                className="btn-secondary file-picker__browse"
                title="Look up the current host in ~/.ssh/config and fill empty fields"
                onClick={onImport}
              >
                Import config
              </button>
            </div>
          )}
        </FormField>
        {importStatus ? (
          <p id={statusId} className={`ssh-config-status ssh-config-status--${importStatus.kind}`} role={importStatus.kind === 'error' ? 'alert' : 'status'}>
            {importStatus.message}
          </p>
        ) : (
          hint && (
            <p id={statusId} className="ssh-config-hint">
              {aliasHint}
            </p>
          )
        )}
      </div>
      <FormField label="Port" error={portError} className="form-group--port">
        <PortInput value={port} onChange={onPortChange} onBlur={() => touchField('ssh_port')} />
      </FormField>
    </div>
  );
}

interface IdentityFileRowProps {
  path: string;
  error?: string;
  onChange: (path: string) => void;
  onBlur: () => void;
}

function IdentityFileRow({ path, error, onChange, onBlur }: IdentityFileRowProps) {
  return (
    <div className="form-row form-row--ssh-identity">
      <FormField label="Identity file" error={error}>
        {(input) => (
          <div className="file-picker">
            <TextInput {...input} placeholder="~/.ssh/id_ed25519" value={path} onChange={(event) => onChange(event.target.value)} onBlur={onBlur} />
            <BrowseButton title="Select SSH identity file" onChosen={onChange} />
          </div>
        )}
      </FormField>
    </div>
  );
}

function AuthMethodToggle({ method, onChange }: { method: SshAuthMethod; onChange: (method: SshAuthMethod) => void }) {
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  // Arrow keys move the choice round the group, as in any radio group; Tab leaves it.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
    if (!step) return;
    event.preventDefault();
    const current = authMethods.findIndex((choice) => choice.method === method);
    const next = (current + step + authMethods.length) % authMethods.length;
    onChange(authMethods[next].method);
    buttons.current[next]?.focus();
  };
  return (
    <div className="ssh-auth-toggle" role="radiogroup" onKeyDown={onKeyDown}>
      {authMethods.map(({ method: choice, label, icon: Icon, title }, index) => {
        const chosen = choice === method;
        return (
          <button
            key={choice}
            ref={(button) => {
              buttons.current[index] = button;
            }}
            type="button"
            role="radio"
            aria-checked={chosen}
            tabIndex={chosen ? 0 : -1}
            title={title}
            className={`ssh-auth-toggle__btn${chosen ? ' ssh-auth-toggle__btn--active' : ''}`}
            onClick={() => onChange(choice)}
          >
            <Icon size={13} aria-hidden="true" />
            {label}
          </button>
        );
      })}
    </div>
  );
}

interface SecretFieldProps {
  identity: boolean;
  prompt: boolean;
  secret: string;
  error?: string;
  onPromptChange: (ask: boolean) => void;
  onSecretChange: (secret: string) => void;
  onBlur: () => void;
}

// The id is fixed because the dialog's focus request and the tests reach the input by it.
const secretInputId = 'ssh-password';

function SecretField({ identity, prompt, secret, error, onPromptChange, onSecretChange, onBlur }: SecretFieldProps) {
  const label = identity ? 'Key passphrase' : 'Password';
  const shownError = prompt ? undefined : error;
  return (
    <div className={`form-group${shownError ? ' form-group--error' : ''}`}>
      <div className="ssh-passphrase-header">
        {prompt ? <span>{label}</span> : <label htmlFor={secretInputId}>{label}</label>}
        <ToggleSwitch
          inline
          checked={prompt}
          onChange={onPromptChange}
          ariaLabel={identity ? 'Ask for the key passphrase when connecting' : 'Ask for the SSH password when connecting'}
        >
          Ask when connecting
        </ToggleSwitch>
      </div>
      {!prompt && (
        <input
          id={secretInputId}
          type="password"
          autoComplete="new-password"
          placeholder={identity ? '(leave blank if key is unencrypted)' : undefined}
          aria-invalid={shownError ? true : undefined}
          aria-describedby={shownError ? `${secretInputId}-error` : undefined}
          value={secret}
          onChange={(event) => onSecretChange(event.target.value)}
          onBlur={onBlur}
        />
      )}
      {shownError && (
        <p className="field-error" id={`${secretInputId}-error`}>
          {shownError}
        </p>
      )}
    </div>
  );
}

const warningContent: Record<TunnelWarning, { title: string; text: ReactNode }> = {
  tlsHostname: {
    title: 'SSL hostname verification will fail.',
    text: (
      <>
        After tunneling, the driver connects to <code>127.0.0.1</code> — the server certificate&apos;s hostname won&apos;t match. Either turn on{' '}
        <em>Trust server certificate</em> in the Security section, or disable SSL.
      </>
    ),
  },
  cassandraPeers: {
    title: 'Cassandra cluster discovery bypasses the tunnel.',
    text: 'The driver contacts the seed node through the tunnel, then opens direct TCP connections to every peer it learns about. This works for single-node clusters; multi-node clusters need each peer reachable directly or its own forward.',
  },
  savedPassphrase: {
    title: 'Passphrase will be saved to disk.',
    text: (
      <>
        Morvex stores connection details in plain text. Enable<em> Ask when connecting</em> to avoid saving it.
      </>
    ),
  },
};

function TunnelWarningBox({ warning }: { warning: TunnelWarning }) {
  const { title, text } = warningContent[warning];
  const info = warning === 'savedPassphrase';
  return (
    <div className={`ssh-tunnel-warning${info ? ' ssh-tunnel-warning--info' : ''}`} role={info ? 'status' : 'alert'} data-warning={warning}>
      <CircleAlert size={14} aria-hidden="true" />
      <div>
        <strong>{title}</strong>
        <p>{text}</p>
      </div>
    </div>
  );
}
