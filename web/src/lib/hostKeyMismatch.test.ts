import { describe, expect, it } from 'vitest';
import { parseHostKeyMismatch } from './hostKeyMismatch';

const record = {
  host: 'db.example.com',
  port: 2222,
  fingerprint: 'SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU',
  knownHostsPath: '/home/ana/.morvex/known_hosts',
};
const mismatchText = 'ssh_host_key_mismatch:' + JSON.stringify(record);

describe('parseHostKeyMismatch', () => {
  it.each([
    ['the bare text', mismatchText],
    ['an Error whose message is the text', new Error(mismatchText)],
    ['a plain object with the text as message', { message: mismatchText }],
    ['a backup whose tunnel met a changed key', 'Failed to open SSH tunnel: ' + mismatchText],
  ])('reads %s', (_label, error) => {
    expect(parseHostKeyMismatch(error)).toEqual(record);
  });

  it('keeps keys beyond the four it checks', () => {
    const extended = { ...record, keyType: 'ssh-ed25519' };
    expect(parseHostKeyMismatch('ssh_host_key_mismatch:' + JSON.stringify(extended))).toEqual(extended);
  });

  it.each([
    ['nothing after the prefix', 'ssh_host_key_mismatch:'],
    ['a port given as text', 'ssh_host_key_mismatch:' + JSON.stringify({ ...record, port: '22' })],
    ['a missing knownHostsPath', 'ssh_host_key_mismatch:' + JSON.stringify({ ...record, knownHostsPath: undefined })],
    ['JSON that is not an object', 'ssh_host_key_mismatch:null'],
    ['an array', 'ssh_host_key_mismatch:[1,2]'],
    ['broken JSON', 'ssh_host_key_mismatch:{"host":'],
    ['a leading space', ' ' + mismatchText],
    ['the prefix in another case', mismatchText.replace('ssh_host_key_mismatch', 'SSH_HOST_KEY_MISMATCH')],
    ['the prefix further in', 'connect failed: ' + mismatchText],
    ['a tunnel prefix with a space too many', 'Failed to open SSH tunnel:  ' + mismatchText],
    ['an ordinary error text', 'password authentication failed for user "ana"'],
    ['undefined', undefined],
    ['null', null],
    ['a number', 42],
    ['an object without message', { text: mismatchText }],
    ['a message that cannot become text', { message: Symbol('x') }],
    [
      'a message whose conversion throws',
      {
        message: {
          toString() {
            throw new Error('no');
          },
        },
      },
    ],
  ])('returns null for %s', (_label, error) => {
    expect(parseHostKeyMismatch(error)).toBeNull();
  });

  it('reads a message object by its text form', () => {
    const message = { toString: () => mismatchText };
    expect(parseHostKeyMismatch({ message })).toEqual(record);
  });
});
