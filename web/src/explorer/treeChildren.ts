// What a node's children are, asked of the backend as the node's kind requires: databases of a
// connection, schemas (or the folders of the only schema) of a database, the objects of a folder.
// Invariant: every child copies the connection, its colour, and the database and schema its parent
// has, and gets its id from nodeIds.ts; nothing here touches the tree store.
import { api } from '../lib/api';
import { databaseNodeId, functionNodeId, objectNodeId, schemaNodeId } from '../lib/nodeIds';
import { schemaFolders, type ExplorerNode, type SchemaPlace } from './explorerNode';
import { groupPartitions } from './partitions';

const templateDatabases = new Set(['template0', 'template1']);
const systemSchemas = new Set(['pg_catalog', 'information_schema', 'pg_toast', 'pg_temp_1', 'pg_toast_temp_1']);
const systemSchemaPrefixes = ['pg_temp_', 'pg_toast_temp_'];

function isSystemSchema(name: string): boolean {
  return systemSchemas.has(name) || systemSchemaPrefixes.some((prefix) => name.startsWith(prefix));
}

/** The schemas to show: the user's own, or all of them when there are no others. */
export function visibleSchemas(names: readonly string[]): readonly string[] {
  const own = names.filter((name) => !isSystemSchema(name));
  return own.length > 0 ? own : names;
}

// The backend answers lists; anything else would be a fault there, reported as a failed load.
async function listAnswer<T>(answer: Promise<T[]>): Promise<T[]> {
  const value = await answer;
  if (!Array.isArray(value)) throw new Error('The backend answered something other than a list.');
  return value;
}

function schemaPlace(node: ExplorerNode): SchemaPlace {
  return {
    connectionId: node.connectionId,
    connectionColor: node.connectionColor,
    database: node.database ?? '',
    schema: node.schema ?? '',
  };
}

/** The node's children as a new list; only the listing kinds call the backend. */
export async function fetchChildren(node: ExplorerNode): Promise<ExplorerNode[]> {
  const { connectionId, connectionColor } = node;
  const database = node.database ?? '';
  const schema = node.schema ?? '';
  switch (node.type) {
    case 'connection': {
      const entries = await listAnswer(api.listDatabases(connectionId));
      return entries
        .filter((entry) => !templateDatabases.has(entry.name))
        .map((entry) => ({
          id: databaseNodeId(connectionId, entry.name),
          label: entry.name,
          type: 'database',
          connectionId,
          connectionColor,
          database: entry.name,
        }));
    }
    case 'database': {
      const entries = await listAnswer(api.listSchemas(connectionId, database));
      const names = visibleSchemas(entries.map((entry) => entry.name));
      if (names.length === 1) return schemaFolders({ connectionId, connectionColor, database, schema: names[0] });
      return names.map((name) => ({
        id: schemaNodeId(connectionId, database, name),
        label: name,
        type: 'schema',
        connectionId,
        connectionColor,
        database,
        schema: name,
      }));
    }
    case 'schema':
      return schemaFolders(schemaPlace(node));
    case 'function-group': {
      const entries = await listAnswer(api.listFunctions(connectionId, database, schema));
      const seen = new Map<string, number>();
      return entries.map((entry) => {
        const overload = (seen.get(entry.name) ?? 0) + 1;
        seen.set(entry.name, overload);
        return {
          id: functionNodeId(connectionId, database, schema, entry.name, overload),
          label: `${entry.name}() → ${entry.return_type}`,
          type: 'function',
          connectionId,
          connectionColor,
          database,
          schema,
          tableName: entry.name,
          tableType: entry.kind,
        };
      });
    }
    case 'table-group':
    case 'view-group': {
      const entries = await listAnswer(api.listTables(connectionId, database, schema));
      if (node.type === 'table-group') {
        return groupPartitions(
          entries.filter((entry) => entry.table_type === 'BASE TABLE'),
          schemaPlace(node),
        );
      }
      return entries
        .filter((entry) => entry.table_type === 'VIEW')
        .map((entry) => ({
          id: objectNodeId(connectionId, database, schema, entry.name),
          label: entry.name,
          type: 'view',
          connectionId,
          connectionColor,
          database,
          schema,
          tableName: entry.name,
          tableType: entry.table_type,
        }));
    }
    default:
      return node.preloadedChildren ? [...node.preloadedChildren] : [];
  }
}
