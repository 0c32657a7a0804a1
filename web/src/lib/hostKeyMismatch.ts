// Recognises the one structured error text of the backend: an SSH server that presented a key other
// than the recorded one, bare or behind the tunnel-failure prefix of the backup, restore and dump commands.
// Invariant: never throws; anything that is not a well-formed mismatch record yields null.

export interface HostKeyMismatch {
  host: string;
  port: number;
  /** The key the server presented, "SHA256:" followed by Base64 text. */
  fingerprint: string;
  /** The program's host-key file. */
  knownHostsPath: string;
  [key: string]: unknown;
}

const tunnelFailurePrefix = 'Failed to open SSH tunnel: ';
const mismatchPrefix = 'ssh_host_key_mismatch:';

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && 'message' in error) {
    try {
      return String(error.message);
    } catch {
      return ''; // a message whose conversion throws (a symbol, a hostile toString) is no mismatch
    }
  }
  return '';
}

export function parseHostKeyMismatch(error: unknown): HostKeyMismatch | null {
  let text = errorText(error);
  if (text.startsWith(tunnelFailurePrefix)) text = text.slice(tunnelFailurePrefix.length);
  if (!text.startsWith(mismatchPrefix)) return null;
  let record: unknown;
  try {
    record = JSON.parse(text.slice(mismatchPrefix.length));
  } catch {
    return null;
  }
  if (typeof record !== 'object' || record === null) return null;
  const fields = record as Record<string, unknown>;
  const wellFormed =
    typeof fields.host === 'string' && typeof fields.port === 'number' && typeof fields.fingerprint === 'string' && typeof fields.knownHostsPath === 'string';
  return wellFormed ? (fields as HostKeyMismatch) : null;
}
