// The SSH tunnel field rules as tables: alias recognition, what an imported Host block fills and
// reports, and which warnings a form raises.
import { describe, expect, it } from 'vitest';
import type { ConnectionConfig, SshConfigEntry } from '../lib/records';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import { prodBastionBlock } from '../../tests/fixtures/sshConfigEntry';
import { looksLikeSshAlias, sshConfigFailureStatus, sshConfigImport, tunnelWarnings } from './sshTunnelForm';

const baseForm = connectionRecord('c1', { ssh_enabled: true, ssh_host: 'prod-bastion' });

const form = (fields: Partial<ConnectionConfig>): ConnectionConfig => ({ ...baseForm, ...fields });

describe('looksLikeSshAlias', () => {
  it.each([
    ['prod-bastion', true],
    ['  jump  ', true],
    ['db_1', true],
    ['LOCALHOST', true], // only the lower-case loopback name is a direct host
    ['', false],
    ['   ', false],
    ['localhost', false],
    [' localhost ', false],
    ['10.0.0.5', false],
    ['999.1.22.333', false], // four groups of digits is an address shape, whatever the values
    ['bastion.example.net', false],
    ['10.0.0', false], // not an address, but it has a dot
    ['::1', false],
    ['fe80::1ff:fe23:4567:890a', false],
    ['abc', true], // hexadecimal digits without a colon are a name
    ['gate:way', true], // a colon with letters beyond f is not an address
  ])('%j → %s', (host, expected) => {
    expect(looksLikeSshAlias(host)).toBe(expected);
  });
});

describe('sshConfigImport', () => {
  it('fills host, port, user and identity file of a form holding only the alias, switching to the identity file', () => {
    const { status, updates } = sshConfigImport(form({}), 'prod-bastion', prodBastionBlock);
    expect(updates).toEqual([
      { field: 'ssh_host', value: 'bastion.example.net' },
      { field: 'ssh_port', value: 2200 },
      { field: 'ssh_user', value: 'deploy' },
      { field: 'ssh_key_path', value: '~/.ssh/id_prod' },
      { field: 'ssh_auth_method', value: 'identityfile' },
    ]);
    expect(status).toEqual({ kind: 'success', message: 'Applied host, port, user, identity file from prod-bastion.' });
  });

  it.each<[string, Partial<ConnectionConfig>, Partial<SshConfigEntry>, string[]]>([
    ['a dotted host is never replaced', { ssh_host: 'jump.example.org' }, {}, ['ssh_port', 'ssh_user', 'ssh_key_path', 'ssh_auth_method']],
    ['a typed port is never replaced', { ssh_port: 2222 }, {}, ['ssh_host', 'ssh_user', 'ssh_key_path', 'ssh_auth_method']],
    ['port 0 counts as unset', { ssh_port: 0 }, {}, ['ssh_host', 'ssh_port', 'ssh_user', 'ssh_key_path', 'ssh_auth_method']],
    ['an unreadable port counts as unset', { ssh_port: Number.NaN }, {}, ['ssh_host', 'ssh_port', 'ssh_user', 'ssh_key_path', 'ssh_auth_method']],
    ['a user of blanks counts as empty', { ssh_user: '   ' }, {}, ['ssh_host', 'ssh_port', 'ssh_user', 'ssh_key_path', 'ssh_auth_method']],
    ['a typed user and key stay', { ssh_user: 'me', ssh_key_path: '~/.ssh/mine' }, {}, ['ssh_host', 'ssh_port']],
    ['the method is kept when already the identity file', { ssh_auth_method: 'identityfile' }, {}, ['ssh_host', 'ssh_port', 'ssh_user', 'ssh_key_path']],
    ['the agent gives way to the identity file', { ssh_auth_method: 'agent' }, {}, ['ssh_host', 'ssh_port', 'ssh_user', 'ssh_key_path', 'ssh_auth_method']],
    ['fields the block leaves unset are not touched', {}, { hostName: null, port: null, identityFile: null }, ['ssh_user']],
  ])('%s', (_, fields, block, filled) => {
    const { updates } = sshConfigImport(form(fields), 'prod-bastion', { ...prodBastionBlock, ...block });
    expect(updates.map((update) => update.field)).toEqual(filled);
  });

  it.each<[string, Partial<ConnectionConfig>, Partial<SshConfigEntry>, string, string]>([
    [
      'everything already filled',
      { ssh_host: 'jump.example.org', ssh_port: 2222, ssh_user: 'me', ssh_key_path: '~/.ssh/mine' },
      {},
      'info',
      'Matched prod-bastion, but every relevant field already has a value.',
    ],
    [
      'unsupported directives with something filled',
      { ssh_host: 'jump.example.org', ssh_port: 2222 },
      { hasUnsupportedDirectives: true },
      'warning',
      'Applied user, identity file. Note: this Host block uses ProxyJump / Match / Include — Morvex does not follow those, so the auto-fill may be incomplete.',
    ],
    [
      'unsupported directives with nothing filled',
      { ssh_host: 'jump.example.org', ssh_port: 2222, ssh_user: 'me', ssh_key_path: '~/.ssh/mine' },
      { hasUnsupportedDirectives: true },
      'info',
      'Matched prod-bastion, but every relevant field already has a value.',
    ],
  ])('reports %s', (_, fields, block, kind, message) => {
    expect(sshConfigImport(form(fields), 'prod-bastion', { ...prodBastionBlock, ...block }).status).toEqual({ kind, message });
  });

  it.each([
    ['prod-bastion', 'No matching Host block for "prod-bastion" in ~/.ssh/config.'],
    ['bastion.example.net', '"bastion.example.net" looks like a direct host, so no SSH config entry was applied.'],
    ['localhost', '"localhost" looks like a direct host, so no SSH config entry was applied.'],
    ['192.168.1.20', '"192.168.1.20" looks like a direct host, so no SSH config entry was applied.'],
  ])('reports an unmatched %j without filling anything', (alias, message) => {
    expect(sshConfigImport(form({ ssh_host: alias }), alias, null)).toEqual({ status: { kind: 'info', message }, updates: [] });
  });
});

describe('sshConfigFailureStatus', () => {
  it.each([
    ['a plain text', 'Command ssh_config_lookup not found', 'Could not read ~/.ssh/config: Command ssh_config_lookup not found'],
    [
      'an error object',
      new Error('Failed to read /home/me/.ssh/config: Permission denied'),
      'Could not read ~/.ssh/config: Failed to read /home/me/.ssh/config: Permission denied',
    ],
  ])('words %s', (_, failure, message) => {
    expect(sshConfigFailureStatus(failure)).toEqual({ kind: 'error', message });
  });
});

describe('tunnelWarnings', () => {
  it.each<[string, Partial<ConnectionConfig>, string[]]>([
    ['nothing special', {}, []],
    ['SSL without trusting the certificate', { ssl: true }, ['tlsHostname']],
    ['SSL trusting the certificate', { ssl: true, trust_server_cert: true }, []],
    ['Cassandra with SSL', { db_type: 'cassandra', ssl: true }, ['cassandraPeers']],
    ['a saved key passphrase', { ssh_auth_method: 'identityfile', ssh_password: 'secret' }, ['savedPassphrase']],
    ['a passphrase asked at connect', { ssh_auth_method: 'identityfile', ssh_password: 'secret', ssh_prompt_passphrase: true }, []],
    ['a saved SSH password', { ssh_auth_method: 'password', ssh_password: 'secret' }, []],
    [
      'SSL and a saved passphrase together',
      { db_type: 'mysql', ssl: true, ssh_auth_method: 'identityfile', ssh_password: 'x' },
      ['tlsHostname', 'savedPassphrase'],
    ],
  ])('%s', (_, fields, expected) => {
    expect(tunnelWarnings(form(fields))).toEqual(expected);
  });
});
