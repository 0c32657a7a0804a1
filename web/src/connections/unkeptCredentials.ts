// What the user must hear after a save that no credential store answered: the backend then keeps
// no credential (the file never holds one), so the next connect would go without it. Every save of
// a record says it, the dialog's and those that move a connection between folders alike.
import type { ConnectionConfig, SavedCredentials } from '../lib/records';
import { toastStore } from '../lib/toastStore';

/** The credentials of `record` that were given but are not kept; none when the answer is missing. */
export function unkeptCredentials(record: ConnectionConfig, saved: SavedCredentials | null | undefined): string[] {
  if (!saved) return [];
  const unkept: string[] = [];
  if (record.password !== '' && !saved.password_in_keychain) unkept.push('password');
  if (record.ssh_enabled && record.ssh_password !== '' && !saved.ssh_password_in_keychain) {
    unkept.push(record.ssh_auth_method === 'identityfile' ? 'key passphrase' : 'SSH password');
  }
  return unkept;
}

/** The notice for a save that kept no credential of those given, or null when every one was kept. */
export function unkeptCredentialsNotice(record: ConnectionConfig, saved: SavedCredentials | null | undefined): string | null {
  const unkept = unkeptCredentials(record, saved);
  if (unkept.length === 0) return null;
  const named = unkept.join(' and ');
  const [verb, pronoun] = unkept.length === 1 ? ['was', 'it'] : ['were', 'them'];
  return (
    `Saved "${record.name}", but no credential store answered, so its ${named} ${verb} not kept. ` +
    `Type ${pronoun} again in the connection's settings before connecting.`
  );
}

/** Tells the user, after any save of `record`, which of its credentials the save did not keep. */
export function reportUnkeptCredentials(record: ConnectionConfig, saved: SavedCredentials | null | undefined): void {
  const notice = unkeptCredentialsNotice(record, saved);
  if (notice) toastStore.getState().addToast(notice, 'error');
}
