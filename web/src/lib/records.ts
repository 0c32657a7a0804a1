// The backend's saved-connection and host-key records as the page sends and reads them (snake_case
// on the wire, except the camelCase host-key entry).
// Invariant: these mirror the backend's field names exactly; a renamed field silently drops data.

export type DbType = 'postgres' | 'mysql' | 'sqlite' | 'mariadb' | 'cockroachdb' | 'tidb' | 'cassandra' | 'mssql';

export type SshAuthMethod = 'password' | 'identityfile' | 'agent';

// A type alias rather than an interface, so that a record passes where the command client takes
// a plain object of named fields.
export type ConnectionConfig = {
  id: string;
  name: string;
  db_type: DbType;
  host: string;
  /** 0 for SQLite. */
  port: number;
  user: string;
  password: string;
  /** For SQLite the database file's path, which may begin with "~". */
  database: string;
  color: string;
  ssl: boolean;
  trust_server_cert: boolean;
  /** At most 50 characters. */
  group: string | null;
  ssh_enabled: boolean;
  ssh_host: string;
  ssh_port: number;
  ssh_user: string;
  ssh_password: string;
  ssh_key_path: string;
  ssh_auth_method: SshAuthMethod;
  /** Ask for the SSH password or key passphrase at each connect instead of using a stored one. */
  ssh_prompt_passphrase: boolean;
  /** Set by the store on records it loads; the page ignores them. */
  password_in_keychain?: boolean;
  ssh_password_in_keychain?: boolean;
};

export interface KnownHostEntry {
  host: string;
  port: number;
  keyType: string;
  /** "SHA256:" followed by Base64 text. */
  fingerprint: string;
}
