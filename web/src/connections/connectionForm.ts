// The connection dialog's form rules without any view: the database kinds with their defaults, the
// sections, the initial record of each mode, the kind-change effects, normalization, validation and
// the folder suggestions.
// Invariant: every function returns a new record and never mutates its input; validation expects a
// record that `normalizeConnectionForm` produced, as the dialog always validates one.
import type { ConnectionConfig, DbType } from '../lib/records';

export const loopbackHost = 'localhost';
export const maxFolderLength = 50;
export const emptyFoldersStorageKey = 'morvex-empty-folders';

export interface DbKind {
  value: DbType;
  label: string;
  defaultPort: number;
  defaultUser: string;
}

export const dbKinds: readonly DbKind[] = [
  { value: 'postgres', label: 'PostgreSQL', defaultPort: 5432, defaultUser: 'postgres' },
  { value: 'mysql', label: 'MySQL', defaultPort: 3306, defaultUser: 'root' },
  { value: 'sqlite', label: 'SQLite', defaultPort: 0, defaultUser: '' },
  { value: 'mariadb', label: 'MariaDB', defaultPort: 3306, defaultUser: 'root' },
  { value: 'cockroachdb', label: 'CockroachDB', defaultPort: 26257, defaultUser: 'root' },
  { value: 'tidb', label: 'TiDB', defaultPort: 4000, defaultUser: 'root' },
  { value: 'cassandra', label: 'Cassandra / ScyllaDB', defaultPort: 9042, defaultUser: 'cassandra' },
  { value: 'mssql', label: 'Microsoft SQL Server', defaultPort: 1433, defaultUser: 'sa' },
];

const defaultUsers = new Set(dbKinds.map((kind) => kind.defaultUser).filter((user) => user !== ''));

export function dbKind(value: DbType): DbKind {
  return dbKinds.find((kind) => kind.value === value) ?? dbKinds[0];
}

export const connectionColors = ['#89b4fa', '#a6e3a1', '#f9e2af', '#f38ba8', '#cba6f7', '#89dceb', '#fab387', '#94e2d5'] as const;

export type SectionId = 'general' | 'authentication' | 'security' | 'ssh';

export interface ConnectionSection {
  id: SectionId;
  label: string;
  description: string;
}

/** TLS settings exist for every server kind but Cassandra; SQLite has no transport at all. */
export function tlsSettingsAvailable(dbType: DbType): boolean {
  return dbType !== 'sqlite' && dbType !== 'cassandra';
}

export function connectionSections(dbType: DbType): ConnectionSection[] {
  const general: ConnectionSection = {
    id: 'general',
    label: 'General',
    description: dbType === 'sqlite' ? 'Name, type and database file' : 'Name, type and server',
  };
  if (dbType === 'sqlite') return [general];
  return [
    general,
    { id: 'authentication', label: 'Authentication', description: 'Username and password' },
    {
      id: 'security',
      label: 'Security',
      description: tlsSettingsAvailable(dbType) ? 'TLS and certificates' : 'Driver-managed transport',
    },
    { id: 'ssh', label: 'SSH Tunnel', description: 'Bastion host and SSH auth' },
  ];
}

export type FieldErrors = Partial<Record<keyof ConnectionConfig, string>>;

export const sectionFields: Record<SectionId, readonly (keyof ConnectionConfig)[]> = {
  general: ['name', 'host', 'port', 'database'],
  authentication: ['user'],
  security: [],
  ssh: ['ssh_host', 'ssh_port', 'ssh_user', 'ssh_password', 'ssh_key_path'],
};

export function sectionErrorCount(errors: FieldErrors, section: SectionId): number {
  return sectionFields[section].filter((field) => errors[field] !== undefined).length;
}

/** The section that a failed test or save shows: the first, in list order, holding an error. */
export function firstSectionWithErrors(errors: FieldErrors, dbType: DbType): SectionId | null {
  const section = connectionSections(dbType).find(({ id }) => sectionErrorCount(errors, id) > 0);
  return section ? section.id : null;
}

export function errorBadgeTitle(count: number): string {
  return `${count} validation error${count === 1 ? '' : 's'}`;
}

export type DialogMode = 'new' | 'edit' | 'duplicate';

export function dialogMode(editConfig: ConnectionConfig | undefined, duplicate: boolean | undefined): DialogMode {
  if (!editConfig) return 'new';
  return duplicate === true ? 'duplicate' : 'edit';
}

export const dialogTitles: Record<DialogMode, string> = {
  new: 'New Connection',
  edit: 'Edit Connection',
  duplicate: 'Duplicate Connection',
};

export function newConnectionForm(): ConnectionConfig {
  return {
    id: crypto.randomUUID(),
    name: '',
    db_type: 'postgres',
    host: loopbackHost,
    port: 5432,
    user: 'postgres',
    password: '',
    database: '',
    color: connectionColors[0],
    ssl: false,
    trust_server_cert: false,
    group: null,
    ssh_enabled: false,
    ssh_host: '',
    ssh_port: 22,
    ssh_user: '',
    ssh_password: '',
    ssh_key_path: '',
    ssh_auth_method: 'password',
    ssh_prompt_passphrase: false,
  };
}

export function initialConnectionForm(editConfig: ConnectionConfig | undefined, duplicate?: boolean): ConnectionConfig {
  if (!editConfig) return newConnectionForm();
  const copy = { ...editConfig, trust_server_cert: editConfig.trust_server_cert ?? false };
  if (duplicate !== true) return copy;
  return { ...copy, id: crypto.randomUUID(), name: `${editConfig.name} (copy)`, group: editConfig.group ?? null };
}

/** The record after the user chose a database kind (the same kind again included). */
export function changeDbKind(form: ConnectionConfig, kind: DbType): ConnectionConfig {
  const { defaultPort, defaultUser } = dbKind(kind);
  const host = form.host ?? '';
  const user = (form.user ?? '').trim();
  return {
    ...form,
    db_type: kind,
    port: defaultPort,
    host: kind === 'sqlite' ? '' : host.trim() === '' ? loopbackHost : host,
    user: user === '' || defaultUsers.has(user) ? defaultUser : form.user,
  };
}

/** "1" to "99999" as a number (the range is validation's business); anything else is NaN. */
export function parsePortText(text: string): number {
  const trimmed = text.trim();
  return /^[0-9]{1,5}$/.test(trimmed) ? Number.parseInt(trimmed, 10) : Number.NaN;
}

function isValidPort(port: unknown): boolean {
  return typeof port === 'number' && Number.isInteger(port) && port >= 1 && port <= 65535;
}

/**
 * The first characters of a folder name up to the longest allowed. Counted by code point, so a
 * character outside the basic plane is never cut in half (the command bridge refuses such text).
 */
export function cutFolderName(name: string): string {
  return Array.from(name).slice(0, maxFolderLength).join('');
}

/** The folder as stored: trimmed and cut to the longest allowed name, or null when blank. */
export function normalizeFolder(group: string | null | undefined): string | null {
  const trimmed = (group ?? '').trim();
  return trimmed === '' ? null : cutFolderName(trimmed);
}

/**
 * The record as it is tested and saved: texts trimmed, and every SSH field that the chosen tunnel
 * settings do not use cleared, so no stale secret or path is sent or stored.
 */
export function normalizeConnectionForm(form: ConnectionConfig): ConnectionConfig {
  const sqlite = form.db_type === 'sqlite';
  const sshOn = Boolean(form.ssh_enabled);
  const method = sshOn ? (form.ssh_auth_method ?? 'password') : 'password';
  const prompt = sshOn && method !== 'agent' && form.ssh_prompt_passphrase === true;
  const passwordKept = sshOn && method !== 'agent' && !prompt;
  return {
    ...form,
    name: (form.name ?? '').trim(),
    database: (form.database ?? '').trim(),
    host: sqlite ? '' : (form.host ?? '').trim(),
    user: sqlite ? form.user : (form.user ?? '').trim(),
    group: normalizeFolder(form.group),
    ssh_enabled: sshOn,
    ssh_host: sshOn ? (form.ssh_host ?? '').trim() : '',
    ssh_user: sshOn ? (form.ssh_user ?? '').trim() : '',
    ssh_port: sshOn ? (form.ssh_port ?? 22) : 22,
    ssh_auth_method: method,
    ssh_key_path: sshOn && method === 'identityfile' ? (form.ssh_key_path ?? '').trim() : '',
    ssh_prompt_passphrase: prompt,
    ssh_password: passwordKept ? (form.ssh_password ?? '') : '',
  };
}

const whiteSpace = /\s/;

function checkHostAndPort(form: ConnectionConfig, errors: FieldErrors) {
  if (form.host === '') errors.host = 'Host is required.';
  else if (whiteSpace.test(form.host)) errors.host = "Host can't contain spaces.";
  if (!isValidPort(form.port)) errors.port = 'Port must be a whole number from 1 to 65535.';
}

/** One message per invalid field of a normalized record; `connections` are the saved ones. */
export function validateConnectionForm(form: ConnectionConfig, connections: readonly ConnectionConfig[]): FieldErrors {
  const errors: FieldErrors = {};
  const name = form.name.toLowerCase();
  if (name === '') errors.name = 'Connection name is required.';
  else if (connections.some((other) => other.id !== form.id && (other.name ?? '').trim().toLowerCase() === name)) {
    errors.name = 'A connection with this name already exists.';
  }

  if (form.db_type !== 'sqlite' && form.ssh_enabled) {
    if (form.ssh_host === '') errors.ssh_host = 'SSH host is required.';
    else if (whiteSpace.test(form.ssh_host)) errors.ssh_host = "SSH host can't contain spaces.";
    if (!isValidPort(form.ssh_port)) errors.ssh_port = 'SSH port must be a whole number from 1 to 65535.';
    if (form.ssh_user === '') errors.ssh_user = 'SSH username is required.';
    if (form.ssh_auth_method === 'identityfile' && form.ssh_key_path === '') {
      errors.ssh_key_path = 'Identity file path is required.';
    }
    if (form.ssh_auth_method === 'password' && form.ssh_password === '' && !form.ssh_prompt_passphrase) {
      errors.ssh_password = 'SSH password is required.';
    }
  }

  if (form.db_type === 'sqlite') {
    if (form.database === '') errors.database = 'Database file path is required.';
    return errors;
  }
  checkHostAndPort(form, errors);
  if (form.db_type !== 'cassandra' && (form.user ?? '') === '') errors.user = 'Username is required.';
  return errors;
}

/** The folder names kept by the explorer for folders without connections; unreadable adds nothing. */
export function readStoredFolders(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): string[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(emptyFoldersStorageKey) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((name): name is string => typeof name === 'string') : [];
  } catch {
    return [];
  }
}

/**
 * Every known folder name once (equal without regard to case counts as the same; the first
 * spelling wins), saved connections' folders first, in locale order.
 */
export function knownFolders(connections: readonly ConnectionConfig[], storedFolders: readonly string[]): string[] {
  const names: string[] = [];
  const seen = new Set<string>();
  const add = (name: string) => {
    const key = name.toLowerCase();
    if (name === '' || seen.has(key)) return;
    seen.add(key);
    names.push(name);
  };
  connections.forEach((connection) => add((connection.group ?? '').trim()));
  storedFolders.forEach(add);
  return names.sort((a, b) => a.localeCompare(b));
}

export function folderSuggestions(folders: readonly string[], input: string): string[] {
  const query = input.trim() === '' ? '' : input.toLowerCase();
  return query === '' ? [...folders] : folders.filter((name) => name.toLowerCase().includes(query));
}

export interface Rect {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

/** Where the folder list lies under its input, in layout pixels of a window of the given size. */
export function folderListPlacement(input: Rect, windowWidth: number, windowHeight: number) {
  const width = Math.min(240, Math.max(180, input.width - 56));
  const left = Math.max(8, Math.min(input.left, windowWidth - width - 8));
  const maxHeight = Math.max(120, Math.min(180, windowHeight - input.bottom - 12));
  return { top: input.bottom + 4, left, width, maxHeight };
}
