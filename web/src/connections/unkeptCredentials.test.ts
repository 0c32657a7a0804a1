import { describe, expect, it } from 'vitest';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import { unkeptCredentialsNotice } from './unkeptCredentials';

const kept = { password_in_keychain: true, ssh_password_in_keychain: true };
const dropped = { password_in_keychain: false, ssh_password_in_keychain: false };
const tunnel = { ssh_enabled: true, ssh_password: 'tunnel-secret' };

describe('unkeptCredentialsNotice', () => {
  it.each([
    ['every credential kept', { password: 'pw', ...tunnel }, kept, null],
    ['no credential given', {}, dropped, null],
    ['no answer to go by', { password: 'pw' }, undefined, null],
    ['the password dropped', { password: 'pw' }, dropped, 'its password was not kept'],
    ['a disabled tunnel keeps no SSH secret', { password: 'pw', ssh_password: 'old' }, dropped, 'its password was not kept'],
    ['both dropped', { password: 'pw', ...tunnel }, dropped, 'its password and SSH password were not kept'],
    [
      'the passphrase dropped',
      { ...tunnel, ssh_auth_method: 'identityfile' as const },
      { ...kept, ssh_password_in_keychain: false },
      'its key passphrase was not kept',
    ],
  ])('%s', (_case, fields, saved, expected) => {
    const pronoun = expected?.includes(' and ') ? 'them' : 'it';
    const notice = unkeptCredentialsNotice(connectionRecord('c1', { name: 'Shop', ...fields }), saved);
    if (expected === null) expect(notice).toBeNull();
    else
      expect(notice).toBe(
        `Saved "Shop", but no credential store answered, so ${expected}. Type ${pronoun} again in the connection's settings before connecting.`,
      );
  });
});
