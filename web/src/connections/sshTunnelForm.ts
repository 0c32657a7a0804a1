// The rules behind the SSH tunnel fields of the connection dialog: which host texts look like an alias
// of the user's SSH configuration, how a looked-up Host block fills the form, and which warnings apply.
// Invariant: an import only ever fills fields that are still empty (or hold the default port), so it
// never overwrites what the user typed.
import { errorText } from '../lib/connectionErrors';
import type { ConnectionConfig, SshConfigEntry } from '../lib/records';

export type ImportStatusKind = 'info' | 'warning' | 'success' | 'error';

export interface ImportStatus {
  kind: ImportStatusKind;
  message: string;
}

/** One field the import sets, in the order the fields are filled. */
export type SshFieldUpdate = {
  [K in keyof ConnectionConfig]-?: { field: K; value: ConnectionConfig[K] };
}[keyof ConnectionConfig];

export interface SshConfigImport {
  status: ImportStatus;
  updates: SshFieldUpdate[];
}

const dottedQuad = /^\d{1,3}(\.\d{1,3}){3}$/;
const hexAndColons = /^[0-9a-f:]+$/i;

/** True for a host text that is likely a Host alias rather than a name, address or loopback host. */
export function looksLikeSshAlias(host: string): boolean {
  const text = host.trim();
  if (text === '' || text === 'localhost' || dottedQuad.test(text)) return false;
  if (hexAndColons.test(text) && text.includes(':')) return false;
  return !text.includes('.');
}

export const emptyAliasStatus: ImportStatus = {
  kind: 'info',
  message: 'Type a Host alias from ~/.ssh/config first, then import it.',
};

// A port the user has not chosen: unset, the SSH default, or an unreadable number (which the wire
// form carries as null anyway).
function portIsDefault(port: number | null | undefined): boolean {
  return port == null || !Number.isFinite(port) || port === 22 || port === 0;
}

const isBlank = (text: string | null | undefined) => (text ?? '').trim() === '';

/** What an answer of the lookup for `alias` does to `form`: the fields to set and the status to show. */
export function sshConfigImport(form: ConnectionConfig, alias: string, entry: SshConfigEntry | null): SshConfigImport {
  if (!entry) {
    const message = looksLikeSshAlias(alias)
      ? `No matching Host block for "${alias}" in ~/.ssh/config.`
      : `"${alias}" looks like a direct host, so no SSH config entry was applied.`;
    return { status: { kind: 'info', message }, updates: [] };
  }

  const updates: SshFieldUpdate[] = [];
  const filled: string[] = [];
  if (entry.hostName && !(form.ssh_host ?? '').trim().includes('.')) {
    updates.push({ field: 'ssh_host', value: entry.hostName });
    filled.push('host');
  }
  if (typeof entry.port === 'number' && portIsDefault(form.ssh_port)) {
    updates.push({ field: 'ssh_port', value: entry.port });
    filled.push('port');
  }
  if (entry.user && isBlank(form.ssh_user)) {
    updates.push({ field: 'ssh_user', value: entry.user });
    filled.push('user');
  }
  if (entry.identityFile && isBlank(form.ssh_key_path)) {
    updates.push({ field: 'ssh_key_path', value: entry.identityFile });
    if (form.ssh_auth_method !== 'identityfile') updates.push({ field: 'ssh_auth_method', value: 'identityfile' });
    filled.push('identity file');
  }

  if (filled.length === 0) {
    return {
      status: { kind: 'info', message: `Matched ${entry.alias}, but every relevant field already has a value.` },
      updates,
    };
  }
  const names = filled.join(', ');
  const status: ImportStatus = entry.hasUnsupportedDirectives
    ? {
        kind: 'warning',
        message: `Applied ${names}. Note: this Host block uses ProxyJump / Match / Include — Morvex does not follow those, so the auto-fill may be incomplete.`,
      }
    : { kind: 'success', message: `Applied ${names} from ${entry.alias}.` };
  return { status, updates };
}

/** The status of a lookup that failed (an unreadable file, or a backend without the command). */
export function sshConfigFailureStatus(failure: unknown): ImportStatus {
  return { kind: 'error', message: `Could not read ~/.ssh/config: ${errorText(failure)}` };
}

export type TunnelWarning = 'tlsHostname' | 'cassandraPeers' | 'savedPassphrase';

type WarningInputs = Pick<ConnectionConfig, 'db_type' | 'ssl' | 'trust_server_cert' | 'ssh_auth_method' | 'ssh_prompt_passphrase' | 'ssh_password'>;

/** The warnings that apply to a form whose tunnel is on, in the order they are shown. */
export function tunnelWarnings(form: WarningInputs): TunnelWarning[] {
  const warnings: TunnelWarning[] = [];
  if (form.ssl && !form.trust_server_cert && form.db_type !== 'cassandra') warnings.push('tlsHostname');
  if (form.db_type === 'cassandra') warnings.push('cassandraPeers');
  if (form.ssh_auth_method === 'identityfile' && !form.ssh_prompt_passphrase && (form.ssh_password ?? '') !== '') {
    warnings.push('savedPassphrase');
  }
  return warnings;
}
