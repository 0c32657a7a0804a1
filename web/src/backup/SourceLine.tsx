// The read-only line naming the database a backup or a copy starts from.
import type { ConnectionConfig } from '../lib/records';
import { fallbackConnectionColor } from './backupOptions';

export function SourceLine({ connection, database }: { connection: ConnectionConfig | undefined; database: string }) {
  return (
    <div className="br-source">
      <span className="br-dot" style={{ background: connection?.color || fallbackConnectionColor }} />
      <span>{connection?.name || 'Connection'}</span>
      <span className="br-separator">/</span>
      <span className="br-mono">{database}</span>
      {connection && <span className="br-host">{`${connection.host}:${connection.port}`}</span>}
    </div>
  );
}
