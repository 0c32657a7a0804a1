// Lists the SSH host keys the program has recorded and forgets single entries.
// Invariants: rows keep the order of the host-key file; an answer that a newer load has overtaken is
// dropped; a failed call leaves the rows as they were and only fills the error line; a row's forget
// button stays disabled until its own call ends (a repeated forget of a key already gone would make the
// backend drop every other key of that host and port).
import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { CircleAlert, RefreshCw, ShieldCheck, Trash2, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import type { KnownHostEntry } from '../lib/records';
import './sshDialogs.css';
import './KnownHostsDialog.css';

/** Identifies a row: forgetting it removes every entry with the same host, port and fingerprint. */
function knownHostKey(entry: KnownHostEntry): string {
  return [entry.host, entry.port, entry.fingerprint].join('|');
}

function matchesFilter(entry: KnownHostEntry, needle: string): boolean {
  return [entry.host, entry.fingerprint, entry.keyType].some((field) => field.toLowerCase().includes(needle));
}

export function KnownHostsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [entries, setEntries] = useState<KnownHostEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [forgetting, setForgetting] = useState<ReadonlySet<string>>(new Set());
  const [filter, setFilter] = useState('');
  // Opening empties the filter before the first frame, so the last visit's filter never flashes.
  const [openBefore, setOpenBefore] = useState(false);
  if (open !== openBefore) {
    setOpenBefore(open);
    if (open) setFilter('');
  }
  const latestLoad = useRef(0);
  const titleId = useId();
  const filterRef = useRef<HTMLInputElement>(null);

  const load = useCallback(async () => {
    const ticket = ++latestLoad.current;
    setLoading(true);
    setError(null);
    try {
      const answer = await api.listKnownHosts();
      if (ticket === latestLoad.current) setEntries(answer);
    } catch (failure) {
      if (ticket === latestLoad.current) setError(errorText(failure));
    } finally {
      if (ticket === latestLoad.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (open) void load();
  }, [open, load]);

  const forget = async (entry: KnownHostEntry) => {
    const key = knownHostKey(entry);
    setForgetting((current) => new Set(current).add(key));
    setError(null);
    try {
      await api.forgetKnownHost(entry.host, entry.port, entry.fingerprint);
      setEntries((current) => current.filter((other) => knownHostKey(other) !== key));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setForgetting((current) => {
        const still = new Set(current);
        still.delete(key);
        return still;
      });
    }
  };

  if (!open) return null;

  const needle = filter.trim().toLowerCase();
  const shown = needle ? entries.filter((entry) => matchesFilter(entry, needle)) : entries;
  let body;
  if (loading && entries.length === 0) {
    body = <p className="known-hosts-dialog__empty">Loading…</p>;
  } else if (shown.length === 0) {
    body = (
      <p className="known-hosts-dialog__empty">
        {entries.length === 0
          ? 'No SSH hosts have been recorded yet. They appear here the first time you connect through an SSH tunnel.'
          : 'No entries match your filter.'}
      </p>
    );
  } else {
    body = (
      <table className="known-hosts-table">
        <thead>
          <tr>
            <th scope="col">Host</th>
            <th scope="col">Port</th>
            <th scope="col">Key type</th>
            <th scope="col">Fingerprint</th>
            <th scope="col" aria-label="Actions" />
          </tr>
        </thead>
        <tbody>
          {shown.map((entry, index) => {
            const key = knownHostKey(entry);
            return (
              // The file may hold the same key twice, so the position keeps React's keys apart.
              <tr key={`${index}|${key}`} data-host={entry.host}>
                <td className="known-hosts-table__host">{entry.host}</td>
                <td>{entry.port}</td>
                <td>{entry.keyType}</td>
                <td className="known-hosts-table__fp">{entry.fingerprint}</td>
                <td className="known-hosts-table__actions">
                  <button
                    type="button"
                    className="known-hosts-table__forget"
                    aria-label={`Forget ${entry.host}`}
                    title="Forget this host key"
                    disabled={forgetting.has(key)}
                    onClick={() => void forget(entry)}
                  >
                    <Trash2 size={14} aria-hidden="true" />
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    );
  }

  return (
    <Dialog portal className="known-hosts-dialog" overlayClassName="known-hosts-overlay" labelledBy={titleId} initialFocusRef={filterRef} onClose={onClose}>
      <div className="known-hosts-dialog__header">
        <h2 className="known-hosts-dialog__title" id={titleId}>
          <ShieldCheck size={16} aria-hidden="true" />
          SSH known hosts
        </h2>
        <button type="button" className="known-hosts-dialog__close" aria-label="Close" data-dialog-close onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="known-hosts-dialog__toolbar">
        <input
          ref={filterRef}
          type="search"
          className="known-hosts-dialog__filter"
          placeholder="Filter by host, key type, or fingerprint…"
          aria-label="Filter known hosts"
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
        />
        <button type="button" className="btn-secondary known-hosts-dialog__refresh" disabled={loading} onClick={() => void load()}>
          <RefreshCw size={14} aria-hidden="true" />
          Refresh
        </button>
      </div>
      {error !== null && (
        <div className="known-hosts-dialog__error" role="alert">
          <CircleAlert size={14} aria-hidden="true" />
          <span>{error}</span>
        </div>
      )}
      <div className="known-hosts-dialog__body">{body}</div>
      <div className="known-hosts-dialog__footer">
        <p className="known-hosts-dialog__hint">
          Forgetting an entry deletes only Morvex&apos;s record. The next SSH connection re-records the server&apos;s current key under
          &quot;trust-on-first-use&quot;.
        </p>
        <button type="button" className="btn-primary" onClick={onClose}>
          Close
        </button>
      </div>
    </Dialog>
  );
}
