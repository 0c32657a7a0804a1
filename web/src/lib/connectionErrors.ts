// Turns the backend's connect and test failures into the texts the user sees.
// Invariant: the rewording rules are tried in their listed order and the first match wins; the
// order matters because a server's refusal often also matches a later, vaguer rule.
import type { ConnectionConfig } from './records';

const dbKindLabels: Record<string, string> = {
  postgres: 'PostgreSQL',
  mysql: 'MySQL',
  sqlite: 'SQLite',
  mariadb: 'MariaDB',
  cockroachdb: 'CockroachDB',
  tidb: 'TiDB',
  cassandra: 'Cassandra / ScyllaDB',
  mssql: 'Microsoft SQL Server',
};

export function dbKindLabel(dbType: unknown): string {
  return typeof dbType === 'string' && Object.hasOwn(dbKindLabels, dbType) ? dbKindLabels[dbType] : 'database';
}

/** An error object's message, any other value's text form (the bridge rejects with plain text). */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  try {
    return String(error);
  } catch {
    return ''; // a value without a text form (an object without a prototype) has nothing to show
  }
}

type Reworded = Pick<ConnectionConfig, 'db_type' | 'user' | 'ssh_host'>;

// The backend's refusal to connect without a saved secret that the keyring no longer gives.
const savedSecretUnread = /^The saved (password|SSH password|SSH key passphrase) could not be read from the keyring\b/;
const passwordRefused = /password authentication failed for user "([^"]*)"/i;
const databaseErrorPrefix = /error returned from database:\s*/i;
const tunnelWords = /ssh|known host|host key|agent|identity file|bastion/i;
const credentialWords = /authentication|login/i;

/** The record field to ask for when a connect failed because the keyring lost its saved secret, else null. */
export function unreadSavedSecret(error: unknown): 'password' | 'ssh_password' | null {
  const match = savedSecretUnread.exec(errorText(error).trim());
  if (!match) return null;
  return match[1] === 'password' ? 'password' : 'ssh_password';
}

export function rewordConnectionError(error: unknown, config: Reworded): string {
  const text = errorText(error).trim();
  const kind = dbKindLabel(config.db_type);
  const user = (config.user ?? '').trim();
  if (unreadSavedSecret(text)) return text;

  const refusedUser = passwordRefused.exec(text);
  if (refusedUser) {
    const name = refusedUser[1];
    return `Database authentication failed for ${kind} user "${name}". Check the username and password in Authentication.`;
  }
  if (databaseErrorPrefix.test(text)) return `Database connection failed: ${text.replace(databaseErrorPrefix, '')}`;
  if (tunnelWords.test(text)) {
    const host = config.ssh_host ? ` for ${config.ssh_host}` : '';
    return `SSH tunnel failed${host}: ${text}`;
  }
  if (user !== '' && credentialWords.test(text)) return `Connection failed for ${kind} user "${user}": ${text}`;
  return text === '' ? 'Connection failed.' : text;
}

export function connectErrorMessage(error: unknown, config: Reworded & Pick<ConnectionConfig, 'name' | 'database'>): string {
  const label = config.name || config.database || 'connection';
  return `Couldn't connect to "${label}". ${rewordConnectionError(error, config)}`;
}
