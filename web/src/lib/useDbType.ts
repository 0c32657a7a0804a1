// The database kind of a connection, for the views that write SQL through the dialect helpers.
// Invariant: answers undefined while the connection is not (or no longer) known, which the helpers
// treat as the standard dialect.
import { connectionStore } from './connectionStore';
import type { DbType } from './records';

export function useDbType(connectionId: string): DbType | undefined {
  return connectionStore((state) => state.connections.find((connection) => connection.id === connectionId)?.db_type);
}
