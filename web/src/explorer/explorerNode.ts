// The explorer's node record, the folder nodes that need no backend call, and the comparisons made
// on lists of nodes. Nodes are built by the page from catalog answers and never sent to the backend.
// Invariant: a node's `id` comes from nodeIds.ts and determines its place in the tree; two nodes
// with the same id are the same tree position, whatever their other fields say.
import { folderNodeId, type FolderKind } from '../lib/nodeIds';

export type ExplorerNodeType =
  'connection' | 'database' | 'schema' | 'table-group' | 'view-group' | 'function-group' | 'partition-group' | 'table' | 'view' | 'function';

export interface ExplorerNode {
  id: string;
  label: string;
  type: ExplorerNodeType;
  connectionId: string;
  connectionColor?: string | null;
  database?: string;
  schema?: string;
  /** The object's name; a partition group holds its parent table's name. */
  tableName?: string;
  /** The listing's `table_type` of a table or view, the `kind` of a function. */
  tableType?: string;
  partitionStrategy?: string | null;
  isDefaultPartition?: boolean;
  /** Children that come with the node: a partitioned table's group, a group's partitions. */
  preloadedChildren?: ExplorerNode[];
  hasSkewWarning?: boolean;
  hasDefaultPartitionRows?: boolean;
}

/** What every node below a schema copies from it. */
export interface SchemaPlace {
  connectionId: string;
  connectionColor?: string | null;
  database: string;
  schema: string;
}

const folders: { kind: FolderKind; type: ExplorerNode['type']; label: string }[] = [
  { kind: 'tables', type: 'table-group', label: 'Tables' },
  { kind: 'views', type: 'view-group', label: 'Views' },
  { kind: 'functions', type: 'function-group', label: 'Functions' },
];

/** The three folders of a schema, whether or not the schema has a row of its own. */
export function schemaFolders(place: SchemaPlace): ExplorerNode[] {
  return folders.map(({ kind, type, label }) => ({
    id: folderNodeId(place.connectionId, place.database, place.schema, kind),
    label,
    type,
    connectionId: place.connectionId,
    connectionColor: place.connectionColor,
    database: place.database,
    schema: place.schema,
  }));
}

/** Tables, views and functions: the nodes that open something instead of holding a list. */
export function isObjectNode(node: ExplorerNode): boolean {
  return node.type === 'table' || node.type === 'view' || node.type === 'function';
}

export function isPartitionedTable(node: ExplorerNode): boolean {
  return node.type === 'table' && node.preloadedChildren !== undefined;
}

/**
 * The list a row shows beneath a node: a partitioned table's preloaded partition group, else the
 * cached children. A partition group's own list is cached when it is first opened (from its
 * preloaded partitions), so a group that was never opened has none yet.
 */
export function shownChildrenList(node: ExplorerNode, childrenMap: ReadonlyMap<string, readonly ExplorerNode[]>): readonly ExplorerNode[] | undefined {
  return isPartitionedTable(node) ? node.preloadedChildren : childrenMap.get(node.id);
}

/**
 * The shape of a children list: ids, kinds and partitioning, recursively through preloaded
 * children. Labels, colours and sizes are left out, so changing them is no structural change.
 */
export function childrenSignature(list: readonly ExplorerNode[]): string {
  return list
    .map((node) => {
      const own = `${node.id}|${node.type}|${node.tableType ?? ''}|${node.partitionStrategy ?? ''}`;
      return node.preloadedChildren ? `${own}[${childrenSignature(node.preloadedChildren)}]` : own;
    })
    .join(';');
}
