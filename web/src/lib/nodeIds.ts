// The one builder of every explorer id: tree nodes, the rows that stand in for children, and the
// connection folders. Invariant: a name segment is always escaped, so it never holds ":" or "@",
// and every fixed segment begins with "@", so no name can take the id of a folder, a group or a
// special row, and an id's prefix is exactly the ids of its ancestors.

/** Escapes one name segment: "%" first, so an escaped text is never read as a second escape. */
export function escapeSegment(name: string): string {
  return name.replace(/%/g, '%25').replace(/:/g, '%3A').replace(/@/g, '%40');
}

const join = (...segments: string[]) => segments.join(':');

export type FolderKind = 'tables' | 'views' | 'functions';

export function connectionNodeId(connectionId: string): string {
  return escapeSegment(connectionId);
}

export function databaseNodeId(connectionId: string, database: string): string {
  return join(connectionNodeId(connectionId), escapeSegment(database));
}

export function schemaNodeId(connectionId: string, database: string, schema: string): string {
  return join(databaseNodeId(connectionId, database), escapeSegment(schema));
}

/** The same id whether or not the schema has a row of its own. */
export function folderNodeId(connectionId: string, database: string, schema: string, kind: FolderKind): string {
  return join(schemaNodeId(connectionId, database, schema), `@${kind}`);
}

/** A table or a view (they share one namespace in every database). */
export function objectNodeId(connectionId: string, database: string, schema: string, name: string): string {
  return join(schemaNodeId(connectionId, database, schema), escapeSegment(name));
}

/**
 * A function; `overload` numbers the functions that share a name in one schema (1 for the first),
 * since the listing gives no argument types to tell them apart.
 */
export function functionNodeId(connectionId: string, database: string, schema: string, name: string, overload = 1): string {
  const segment = overload > 1 ? `${escapeSegment(name)}@${overload}` : escapeSegment(name);
  return join(schemaNodeId(connectionId, database, schema), '@fn', segment);
}

export function partitionGroupNodeId(tableNodeId: string): string {
  return join(tableNodeId, '@partitions');
}

export function partitionNodeId(partitionGroupId: string, name: string): string {
  return join(partitionGroupId, escapeSegment(name));
}

/** The row shown under a node whose children failed to load. */
export function errorRowId(nodeId: string): string {
  return join(nodeId, '@error');
}

/** The row shown under a node without children. */
export function emptyRowId(nodeId: string): string {
  return join(nodeId, '@empty');
}

/** A connection folder's header row; never a prefix of a connection's id, which is escaped. */
export function folderRowId(folderName: string): string {
  return join('@group', escapeSegment(folderName));
}

export function folderEmptyRowId(folderName: string): string {
  return emptyRowId(folderRowId(folderName));
}

/** Whether `id` is `rootId` itself or lies beneath it. */
export function isInSubtree(id: string, rootId: string): boolean {
  return id === rootId || id.startsWith(`${rootId}:`);
}
