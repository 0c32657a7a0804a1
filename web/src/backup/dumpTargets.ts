// Where a database can be copied to: its namesakes on the other open connections.
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import type { ConnectionConfig } from '../lib/records';

export const dumpLogLineLimit = 2000;
export const targetFilterThreshold = 6;
const templateDatabases = new Set(['template0', 'template1']);

export interface DumpTarget {
  connectionId: string;
  connectionName: string;
  database: string;
  color: string;
  host: string;
  port: number;
}

export const targetKey = (target: DumpTarget) => `${target.connectionId}:${target.database}`;

export const isLocalHost = (host: string) => host === 'localhost' || host === '127.0.0.1' || host === '::1';

/**
 * Lists the open connections' databases one connection after another; `isCurrent` false stops the
 * run (the dialog closed or its inputs changed) and answers null.
 */
export async function loadDumpTargets(
  connections: ConnectionConfig[],
  activeConnections: ReadonlySet<string>,
  sourceConnectionId: string,
  sourceDatabase: string,
  isCurrent: () => boolean,
): Promise<{ targets: DumpTarget[]; errors: string[] } | null> {
  const targets: DumpTarget[] = [];
  const errors: string[] = [];
  for (const connection of connections) {
    if (!activeConnections.has(connection.id)) continue;
    let databases: { name: string }[];
    try {
      databases = await api.listDatabases(connection.id);
    } catch (failure) {
      if (!isCurrent()) return null;
      errors.push(`Failed to list databases for ${connection.name}: ${errorText(failure)}`);
      continue;
    }
    if (!isCurrent()) return null;
    for (const { name } of databases) {
      if (templateDatabases.has(name) || name !== sourceDatabase || connection.id === sourceConnectionId) continue;
      targets.push({
        connectionId: connection.id,
        connectionName: connection.name,
        database: name,
        color: connection.color,
        host: connection.host,
        port: connection.port,
      });
    }
  }
  return { targets, errors };
}

export function shownTargets(targets: DumpTarget[], filter: string): DumpTarget[] {
  if (filter === '') return targets;
  const wanted = filter.toLowerCase();
  return targets.filter((target) => [target.connectionName, target.database, target.host].some((text) => text.toLowerCase().includes(wanted)));
}

/** The log with `line` added, the oldest lines dropped beyond the limit. */
export function appendLogLine(lines: string[], line: string): string[] {
  const next = [...lines, line];
  return next.length > dumpLogLineLimit ? next.slice(next.length - dumpLogLineLimit) : next;
}
