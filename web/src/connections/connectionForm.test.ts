// The connection form's rules as tables: initial records, kind changes, port text, normalization,
// validation with the section each error lands in, and the folder suggestions.
import { describe, expect, it } from 'vitest';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import type { ConnectionConfig, DbType } from '../lib/records';
import {
  changeDbKind,
  connectionSections,
  errorBadgeTitle,
  firstSectionWithErrors,
  folderListPlacement,
  folderSuggestions,
  initialConnectionForm,
  knownFolders,
  newConnectionForm,
  normalizeConnectionForm,
  parsePortText,
  readStoredFolders,
  validateConnectionForm,
  type FieldErrors,
} from './connectionForm';

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('initial records', () => {
  it('starts a new connection from the defaults with a fresh id', () => {
    const form = newConnectionForm();
    expect(form.id).toMatch(uuid);
    expect(newConnectionForm().id).not.toBe(form.id);
    // The fixture's neutral values are the defaults, but for these four.
    expect(form).toEqual(connectionRecord(form.id, { name: '', host: 'localhost', user: 'postgres', database: '' }));
  });

  it('edits a copy, and duplicates under a new id with " (copy)" after the name', () => {
    // A record written before these fields existed lacks them.
    const stored = connectionRecord('c1', { name: 'Prod', group: 'Live' }) as Partial<ConnectionConfig>;
    delete stored.trust_server_cert;
    const edited = initialConnectionForm(stored as ConnectionConfig);
    expect(edited).toEqual({ ...stored, trust_server_cert: false });
    expect(edited).not.toBe(stored);

    const duplicated = initialConnectionForm(stored as ConnectionConfig, true);
    expect(duplicated).toEqual({ ...stored, id: duplicated.id, name: 'Prod (copy)', trust_server_cert: false });
    expect(duplicated.id).toMatch(uuid);
    expect(duplicated.id).not.toBe('c1');

    delete stored.group;
    expect(initialConnectionForm(stored as ConnectionConfig, true).group).toBeNull();
  });
});

describe('changeDbKind', () => {
  const form = (fields: Partial<ConnectionConfig>) => ({ ...newConnectionForm(), ...fields });
  it.each<{ label: string; from: Partial<ConnectionConfig>; kind: DbType; expected: Partial<ConnectionConfig> }>([
    { label: 'a default user follows the kind', from: {}, kind: 'mysql', expected: { port: 3306, user: 'root', host: 'localhost' } },
    { label: 'and back', from: { db_type: 'mysql', port: 3306, user: 'root' }, kind: 'postgres', expected: { port: 5432, user: 'postgres' } },
    { label: 'a typed user stays', from: { user: 'admin' }, kind: 'mssql', expected: { port: 1433, user: 'admin' } },
    { label: 'a blank user takes the default', from: { user: '  ' }, kind: 'cassandra', expected: { port: 9042, user: 'cassandra' } },
    { label: 'the same kind restores its port', from: { port: 6543 }, kind: 'postgres', expected: { port: 5432, user: 'postgres' } },
    { label: 'SQLite empties host and default user', from: { host: 'db.example' }, kind: 'sqlite', expected: { host: '', port: 0, user: '' } },
    { label: 'SQLite keeps a typed user', from: { user: 'admin' }, kind: 'sqlite', expected: { user: 'admin' } },
    {
      label: 'leaving SQLite brings the loopback host back',
      from: { db_type: 'sqlite', host: '', port: 0, user: '' },
      kind: 'tidb',
      expected: { host: 'localhost', port: 4000, user: 'root' },
    },
    { label: 'a typed host stays', from: { host: 'db.example' }, kind: 'cockroachdb', expected: { host: 'db.example', port: 26257, user: 'root' } },
  ])('$label', ({ from, kind, expected }) => {
    const before = form(from);
    const after = changeDbKind(before, kind);
    expect(after).toEqual({ ...before, db_type: kind, port: after.port, host: after.host, user: after.user });
    expect(after).toMatchObject({ db_type: kind, ...expected });
  });
});

describe('parsePortText', () => {
  it.each([
    ['5432', 5432],
    [' 22 ', 22],
    ['65536', 65536],
    ['0', 0],
    ['123456', Number.NaN],
    ['54a', Number.NaN],
    ['', Number.NaN],
    ['-1', Number.NaN],
    ['1e3', Number.NaN],
    ['٣٣', Number.NaN],
  ])('%j reports %d', (text, port) => {
    expect(parsePortText(text)).toBe(port);
  });
});

describe('normalizeConnectionForm', () => {
  const sshFields = {
    ssh_host: ' bastion ',
    ssh_port: 2222,
    ssh_user: ' deploy ',
    ssh_password: ' secret ',
    ssh_key_path: ' ~/.ssh/id ',
    ssh_prompt_passphrase: true,
  };
  const sshTrimmed = { ssh_host: 'bastion', ssh_user: 'deploy' };
  // Each case lists every field that normalization changes; all others must come out unchanged.
  it.each<{ label: string; fields: Partial<ConnectionConfig>; changed: Partial<ConnectionConfig> }>([
    {
      label: 'trims the texts but never the password',
      fields: { name: ' Prod ', host: ' db.example ', user: ' bob ', database: ' shop ', password: ' pw ' },
      changed: { name: 'Prod', host: 'db.example', user: 'bob', database: 'shop' },
    },
    {
      label: 'SQLite drops the host and keeps the user as typed',
      fields: { db_type: 'sqlite', host: 'db.example', user: ' me ', database: ' ~/a.db ' },
      changed: { host: '', database: '~/a.db' },
    },
    { label: 'a folder is trimmed and cut to 50', fields: { group: `  ${'f'.repeat(60)} ` }, changed: { group: 'f'.repeat(50) } },
    {
      label: 'a folder is cut to 50 characters, never inside one',
      fields: { group: `${'f'.repeat(49)}📁📁` },
      changed: { group: `${'f'.repeat(49)}📁` },
    },
    { label: 'a blank folder is null', fields: { group: '   ' }, changed: { group: null } },
    {
      label: 'SSH off clears every SSH field',
      fields: { ...sshFields, ssh_auth_method: 'identityfile' },
      changed: {
        ssh_host: '',
        ssh_port: 22,
        ssh_user: '',
        ssh_password: '',
        ssh_key_path: '',
        ssh_auth_method: 'password',
        ssh_prompt_passphrase: false,
      },
    },
    {
      label: 'password method keeps the password while the prompt is off',
      fields: { ...sshFields, ssh_enabled: true, ssh_prompt_passphrase: false },
      changed: { ...sshTrimmed, ssh_key_path: '' },
    },
    {
      label: 'the prompt drops the typed secret',
      fields: { ...sshFields, ssh_enabled: true, ssh_auth_method: 'identityfile' },
      changed: { ...sshTrimmed, ssh_key_path: '~/.ssh/id', ssh_password: '' },
    },
    {
      label: 'the agent needs neither secret nor prompt nor key',
      fields: { ...sshFields, ssh_enabled: true, ssh_auth_method: 'agent' },
      changed: { ...sshTrimmed, ssh_key_path: '', ssh_password: '', ssh_prompt_passphrase: false },
    },
  ])('$label', ({ fields, changed }) => {
    const form = connectionRecord('c1', fields);
    const normalized = normalizeConnectionForm(form);
    expect(normalized).toEqual({ ...form, ...changed });
    expect(normalizeConnectionForm(normalized)).toEqual(normalized);
  });

  it('fills the SSH defaults of a record that lacks them', () => {
    const partial: Partial<ConnectionConfig> = connectionRecord('c1', { ssh_enabled: true, ssh_password: 'pw' });
    delete partial.ssh_port;
    delete partial.ssh_auth_method;
    expect(normalizeConnectionForm(partial as ConnectionConfig)).toMatchObject({ ssh_port: 22, ssh_auth_method: 'password', ssh_password: 'pw' });
  });
});

describe('validateConnectionForm', () => {
  const saved = [connectionRecord('other', { name: 'Staging' }), connectionRecord('self', { name: 'Prod' })];
  const sshOn = { ssh_enabled: true, ssh_host: 'bastion', ssh_user: 'deploy', ssh_password: 'pw' };
  it.each<{ label: string; fields: Partial<ConnectionConfig>; errors: FieldErrors; section: string | null }>([
    { label: 'a complete record', fields: {}, errors: {}, section: null },
    { label: 'an empty name', fields: { name: '  ' }, errors: { name: 'Connection name is required.' }, section: 'general' },
    { label: "another connection's name", fields: { name: ' staging ' }, errors: { name: 'A connection with this name already exists.' }, section: 'general' },
    { label: 'its own name', fields: { name: 'PROD' }, errors: {}, section: null },
    {
      label: 'server fields',
      fields: { host: '', port: Number.NaN, user: '' },
      errors: { host: 'Host is required.', port: 'Port must be a whole number from 1 to 65535.', user: 'Username is required.' },
      section: 'general',
    },
    { label: 'a host with a blank inside', fields: { host: 'db example' }, errors: { host: "Host can't contain spaces." }, section: 'general' },
    ...[0, 65536, 1.5].map((port) => ({
      label: `port ${port}`,
      fields: { port },
      errors: { port: 'Port must be a whole number from 1 to 65535.' },
      section: 'general',
    })),
    { label: 'only the user missing', fields: { user: ' ' }, errors: { user: 'Username is required.' }, section: 'authentication' },
    { label: 'Cassandra without a user', fields: { db_type: 'cassandra', user: '' }, errors: {}, section: null },
    { label: 'Cassandra without a host', fields: { db_type: 'cassandra', host: '' }, errors: { host: 'Host is required.' }, section: 'general' },
    {
      label: 'SQLite without a path checks nothing else',
      fields: { db_type: 'sqlite', database: '', host: '', port: 0, user: '', ...sshOn, ssh_host: '' },
      errors: { database: 'Database file path is required.' },
      section: 'general',
    },
    { label: 'SQLite with a path', fields: { db_type: 'sqlite', database: '~/a.db', host: '', port: 0, user: '' }, errors: {}, section: null },
    { label: 'a complete tunnel', fields: sshOn, errors: {}, section: null },
    {
      label: 'an empty tunnel',
      fields: { ssh_enabled: true, ssh_port: 0 },
      errors: {
        ssh_host: 'SSH host is required.',
        ssh_port: 'SSH port must be a whole number from 1 to 65535.',
        ssh_user: 'SSH username is required.',
        ssh_password: 'SSH password is required.',
      },
      section: 'ssh',
    },
    { label: 'a tunnel host with a blank', fields: { ...sshOn, ssh_host: 'bas tion' }, errors: { ssh_host: "SSH host can't contain spaces." }, section: 'ssh' },
    { label: 'the password asked at connect', fields: { ...sshOn, ssh_password: '', ssh_prompt_passphrase: true }, errors: {}, section: null },
    {
      label: 'an identity file without a path',
      fields: { ...sshOn, ssh_auth_method: 'identityfile', ssh_password: '' },
      errors: { ssh_key_path: 'Identity file path is required.' },
      section: 'ssh',
    },
    { label: 'the agent', fields: { ...sshOn, ssh_auth_method: 'agent', ssh_password: '' }, errors: {}, section: null },
    {
      label: 'errors in two sections show the first',
      fields: { ...sshOn, ssh_user: '', user: '' },
      errors: { user: 'Username is required.', ssh_user: 'SSH username is required.' },
      section: 'authentication',
    },
  ])('$label', ({ fields, errors, section }) => {
    const form = normalizeConnectionForm(connectionRecord('self', { name: 'Prod', ...fields }));
    const found = validateConnectionForm(form, saved);
    expect(found).toEqual(errors);
    expect(firstSectionWithErrors(found, form.db_type)).toBe(section);
  });
});

describe('sections', () => {
  it.each<[DbType, string[], string, string]>([
    ['postgres', ['general', 'authentication', 'security', 'ssh'], 'Name, type and server', 'TLS and certificates'],
    ['cassandra', ['general', 'authentication', 'security', 'ssh'], 'Name, type and server', 'Driver-managed transport'],
    ['sqlite', ['general'], 'Name, type and database file', ''],
  ])('%s shows %j', (kind, ids, general, security) => {
    const sections = connectionSections(kind);
    expect(sections.map((section) => section.id)).toEqual(ids);
    expect(sections[0].description).toBe(general);
    expect(sections.find((section) => section.id === 'security')?.description ?? '').toBe(security);
  });

  it.each([
    [1, '1 validation error'],
    [2, '2 validation errors'],
  ])('badge of %d reads %j', (count, title) => expect(errorBadgeTitle(count)).toBe(title));
});

describe('folders', () => {
  it('lists saved and stored folder names once, first spelling first, in locale order', () => {
    const saved = [
      connectionRecord('a', { group: ' Prod ' }),
      connectionRecord('b', { group: '' }),
      connectionRecord('c', { group: null }),
      connectionRecord('d', { group: 'dev' }),
    ];
    expect(knownFolders(saved, ['PROD', 'Archive', 'Dev', 'zeta'])).toEqual(['Archive', 'dev', 'Prod', 'zeta']);
  });

  it.each([
    ['', ['Archive', 'dev', 'Prod']],
    ['  ', ['Archive', 'dev', 'Prod']],
    ['R', ['Archive', 'Prod']],
    ['de', ['dev']],
    ['x', []],
  ])('input %j offers %j', (input, offered) => {
    expect(folderSuggestions(['Archive', 'dev', 'Prod'], input)).toEqual(offered);
  });

  it.each([
    [null, []],
    ['["a", 3, "b"]', ['a', 'b']],
    ['{"a":1}', []],
    ['not json', []],
  ])('stored entry %j reads as %j', (stored, names) => {
    expect(readStoredFolders({ getItem: () => stored })).toEqual(names);
  });

  it.each([
    { label: 'under a wide input', input: { top: 100, bottom: 138, left: 300, width: 400 }, expected: { top: 142, left: 300, width: 240, maxHeight: 180 } },
    {
      label: 'narrow input near the right edge',
      input: { top: 100, bottom: 138, left: 900, width: 200 },
      expected: { top: 142, left: 812, width: 180, maxHeight: 180 },
    },
    { label: 'near the left edge', input: { top: 100, bottom: 138, left: 2, width: 290 }, expected: { top: 142, left: 8, width: 234, maxHeight: 180 } },
    { label: 'little room below', input: { top: 600, bottom: 638, left: 100, width: 300 }, expected: { top: 642, left: 100, width: 240, maxHeight: 150 } },
    { label: 'no room below', input: { top: 740, bottom: 778, left: 100, width: 300 }, expected: { top: 782, left: 100, width: 240, maxHeight: 120 } },
  ])('placement $label', ({ input, expected }) => {
    expect(folderListPlacement(input, 1000, 800)).toEqual(expected);
  });
});
