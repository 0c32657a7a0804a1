// The wording of connect and test failures: each rule, the order in which they are tried, the
// secret to ask for when the keyring lost a saved one, and the name a connect failure is reported under.
import { describe, expect, it } from 'vitest';
import { connectErrorMessage, dbKindLabel, rewordConnectionError, unreadSavedSecret } from './connectionErrors';
import type { ConnectionConfig } from './records';

type Wording = Pick<ConnectionConfig, 'db_type' | 'user' | 'ssh_host'>;
const postgres: Wording = { db_type: 'postgres', user: 'bob', ssh_host: '' };
const mysql: Wording = { db_type: 'mysql', user: 'root', ssh_host: '' };
const unreadPassword =
  "The saved password could not be read from the keyring (OS credential store): it is not there. Enter the password in the connection's settings.";
const unreadSsh = 'The saved SSH password could not be read from the keyring (OS credential store): OS credential store is unavailable';
const mismatch = 'ssh_host_key_mismatch:{"host":"db.example","port":22,"fingerprint":"SHA256:abc","knownHostsPath":"/h/known_hosts"}';

describe('dbKindLabel', () => {
  it.each<[unknown, string]>([
    ['postgres', 'PostgreSQL'],
    ['mysql', 'MySQL'],
    ['sqlite', 'SQLite'],
    ['mariadb', 'MariaDB'],
    ['cockroachdb', 'CockroachDB'],
    ['tidb', 'TiDB'],
    ['cassandra', 'Cassandra / ScyllaDB'],
    ['mssql', 'Microsoft SQL Server'],
    [undefined, 'database'],
    ['oracle', 'database'],
    ['toString', 'database'],
  ])('%s is shown as %s', (dbType, label) => {
    expect(dbKindLabel(dbType)).toBe(label);
  });
});

describe('rewordConnectionError', () => {
  it.each<[string, unknown, Wording, string]>([
    [
      'a refused password names the quoted user, before the database-error rule',
      'error returned from database: password authentication failed for user "bob"',
      postgres,
      'Database authentication failed for PostgreSQL user "bob". Check the username and password in Authentication.',
    ],
    [
      'a refused password matches in any letter case and names the quoted user, not the configured one',
      new Error('FATAL: PASSWORD AUTHENTICATION FAILED FOR USER "Alice Smith"'),
      mysql,
      'Database authentication failed for MySQL user "Alice Smith". Check the username and password in Authentication.',
    ],
    [
      'a database error loses its first prefix and the blanks after it',
      'Error Returned From Database:   relation "t" does not exist (error returned from database: x)',
      postgres,
      'Database connection failed: relation "t" does not exist (error returned from database: x)',
    ],
    [
      'a database error prefix in the middle of the text',
      'pool: error returned from database: too many clients',
      postgres,
      'Database connection failed: pool: too many clients',
    ],
    [
      'a host-key mismatch is a tunnel failure, named after the SSH host',
      mismatch,
      { ...postgres, ssh_host: 'bastion.example' },
      `SSH tunnel failed for bastion.example: ${mismatch}`,
    ],
    ['a tunnel failure without an SSH host', '  Pageant AGENT is not running  ', postgres, 'SSH tunnel failed: Pageant AGENT is not running'],
    [
      'tunnel words match inside longer words, before the credential rule',
      'sshd refused the authentication',
      mysql,
      'SSH tunnel failed: sshd refused the authentication',
    ],
    ['"known host" is a tunnel word', 'no known host entry', postgres, 'SSH tunnel failed: no known host entry'],
    ['"identity file" is a tunnel word', 'cannot read Identity File', postgres, 'SSH tunnel failed: cannot read Identity File'],
    ['"bastion" is a tunnel word', 'Bastion unreachable', postgres, 'SSH tunnel failed: Bastion unreachable'],
    [
      'a login failure names the configured kind and user',
      'Access denied: LOGIN refused',
      mysql,
      'Connection failed for MySQL user "root": Access denied: LOGIN refused',
    ],
    [
      'an authentication failure without a quoted user names the configured user',
      'password authentication failed for user bob',
      { ...postgres, user: '  bob ' },
      'Connection failed for PostgreSQL user "bob": password authentication failed for user bob',
    ],
    ['the credential rule needs a user', 'Access denied: login refused', { ...mysql, user: '   ' }, 'Access denied: login refused'],
    ['other texts stay as they are', 'Access denied for user root', mysql, 'Access denied for user root'],
    [
      'a saved SSH secret the keyring lost is said as the backend says it, before the tunnel rule',
      `${unreadSsh}.`,
      { ...postgres, ssh_host: 'bastion.example' },
      `${unreadSsh}.`,
    ],
    ['an empty text', '', mysql, 'Connection failed.'],
    ['a text of blanks', new Error(' \n '), mysql, 'Connection failed.'],
  ])('%s', (_label, error, config, shown) => {
    expect(rewordConnectionError(error, config)).toBe(shown);
  });
});

describe('unreadSavedSecret', () => {
  it.each<[string, unknown, 'password' | 'ssh_password' | null]>([
    ['the database password', new Error(unreadPassword), 'password'],
    ['an SSH password', unreadSsh, 'ssh_password'],
    ['an SSH key passphrase', 'The saved SSH key passphrase could not be read from the keyring (OS credential store): locked.', 'ssh_password'],
    ['a driver that got no password', 'fe_sendauth: no password supplied', null],
    ['the words inside another text', `pool: ${unreadPassword}`, null],
  ])('%s', (_label, error, field) => {
    expect(unreadSavedSecret(error)).toBe(field);
  });
});

describe('connectErrorMessage', () => {
  it.each<[string, string, string]>([
    ['Production', 'shop', 'Couldn\'t connect to "Production". Connection failed.'],
    ['', 'shop', 'Couldn\'t connect to "shop". Connection failed.'],
    ['', '', 'Couldn\'t connect to "connection". Connection failed.'],
  ])('name %j, database %j', (name, database, shown) => {
    expect(connectErrorMessage('', { ...mysql, name, database })).toBe(shown);
  });

  it('carries the reworded failure', () => {
    expect(connectErrorMessage('Bastion down', { ...postgres, name: 'Prod', database: 'shop' })).toBe(
      'Couldn\'t connect to "Prod". SSH tunnel failed: Bastion down',
    );
  });
});
