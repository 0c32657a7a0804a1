// Every tab id that names a catalog object, built from the explorer's escaped id segments: the same
// parts give the same id from every opener, and opening an id that is open activates that tab.
// Invariant: names go through the explorer's segment escaping and every fixed segment begins with
// "@", so no name (a connection called "query", a table called "@table") makes two tabs share an id.
import { connectionNodeId, databaseNodeId, escapeSegment, functionNodeId, objectNodeId, schemaNodeId } from './nodeIds';

const join = (...segments: string[]) => segments.join(':');

/** A table's or view's data tab: the id of its explorer node. */
export function tableTabId(connectionId: string, database: string, schema: string, table: string): string {
  return objectNodeId(connectionId, database, schema, table);
}

/** The second tab a table can have, opened on its structure (schema, partitions). */
export function tableStructureTabId(connectionId: string, database: string, schema: string, table: string): string {
  return join('@table', objectNodeId(connectionId, database, schema, table));
}

/** The DDL tab of a table or view. */
export function ddlTabId(connectionId: string, database: string, schema: string, name: string): string {
  return join('@ddl', objectNodeId(connectionId, database, schema, name));
}

/** The DDL tab of a function: the function's own segment keeps it apart from a table of that name. */
export function functionDdlTabId(connectionId: string, database: string, schema: string, name: string): string {
  return join('@ddl', functionNodeId(connectionId, database, schema, name));
}

/** The diagram tab of a schema. */
export function erdTabId(connectionId: string, database: string, schema: string): string {
  return join('@erd', schemaNodeId(connectionId, database, schema));
}

/** A new query tab each time: `openedAt` (milliseconds) is the opening's time. */
export function queryTabId(connectionId: string, database: string, openedAt: number, table?: string): string {
  const scope = databaseNodeId(connectionId, database);
  const parts = table === undefined ? [scope] : [scope, escapeSegment(table)];
  return join('@query', ...parts, String(openedAt));
}

/**
 * A connection's server activity tab. Without `openedAt` it is the one tab a connect opens (again
 * only activated); with it, a new tab each time.
 */
export function activityTabId(connectionId: string, openedAt?: number): string {
  const scope = connectionNodeId(connectionId);
  return openedAt === undefined ? join('@activity', scope) : join('@activity', scope, String(openedAt));
}

/** A new query statistics tab each time: `openedAt` (milliseconds) is the opening's time. */
export function queryStatsTabId(connectionId: string, openedAt: number): string {
  return join('@querystats', connectionNodeId(connectionId), String(openedAt));
}

/** The one roles tab of a connection. */
export function rolesTabId(connectionId: string): string {
  return join('@roles', connectionNodeId(connectionId));
}
