// Turns a schema's table listing into table nodes with their partitions nested beneath them, and
// flags partitioned tables whose partitions look wrong (rows in the default partition, skewed
// sizes). Invariant: a listed table appears at most once (the listing repeats a table once per
// inheritance parent), at the top level or under the parent its listing names, and siblings keep
// the order of the listing.
import type { TableInfo } from '../lib/records';
import { objectNodeId, partitionGroupNodeId, partitionNodeId } from '../lib/nodeIds';
import type { ExplorerNode, SchemaPlace } from './explorerNode';

const skewRatio = 5;
const minimumSizedPartitions = 3;

/**
 * Whether the partitions' sizes are skewed: among the sizes above 0 (at least three of them), the
 * largest is at least five times the median (the upper middle value for an even count).
 */
export function hasPartitionSkew(partitions: readonly TableInfo[]): boolean {
  const sizes = partitions
    .map((partition) => partition.total_bytes ?? 0)
    .filter((size) => size > 0)
    .sort((a, b) => a - b);
  if (sizes.length < minimumSizedPartitions) return false;
  const median = sizes[Math.floor(sizes.length / 2)];
  return median > 0 && sizes[sizes.length - 1] / median >= skewRatio;
}

/** The partitions of each parent, keyed by the parent's "{schema}.{table}" text. */
type PartitionsByParent = ReadonlyMap<string, readonly TableInfo[]>;

/**
 * The node of one table at `id`, with its partitions (found in `byParent`) built beneath it.
 * `ancestors` holds the names on the path from the top, so a listing that makes a table its own
 * ancestor ends there instead of looping.
 */
export function buildTableNode(
  entry: TableInfo,
  id: string,
  byParent: PartitionsByParent,
  place: SchemaPlace,
  ancestors: ReadonlySet<string> = new Set(),
): ExplorerNode {
  const cycle = ancestors.has(entry.name);
  const partitions = cycle ? [] : (byParent.get(`${place.schema}.${entry.name}`) ?? []);
  const partitioned = Boolean(entry.partition_strategy) && partitions.length > 0;
  const node: ExplorerNode = {
    id,
    label: entry.name,
    type: 'table',
    connectionId: place.connectionId,
    connectionColor: place.connectionColor,
    database: place.database,
    schema: place.schema,
    tableName: entry.name,
    tableType: entry.table_type,
    partitionStrategy: entry.partition_strategy ?? null,
    isDefaultPartition: entry.is_default_partition ?? false,
    hasSkewWarning: partitioned && hasPartitionSkew(partitions),
    hasDefaultPartitionRows: partitioned && partitions.some((partition) => partition.is_default_partition && (partition.row_count_estimate ?? 0) > 0),
  };
  if (!partitioned) return node;
  const groupId = partitionGroupNodeId(id);
  const path = new Set(ancestors).add(entry.name);
  node.preloadedChildren = [
    {
      id: groupId,
      label: 'Partitions',
      type: 'partition-group',
      connectionId: place.connectionId,
      connectionColor: place.connectionColor,
      database: place.database,
      schema: place.schema,
      tableName: entry.name,
      preloadedChildren: partitions.map((partition) => buildTableNode(partition, partitionNodeId(groupId, partition.name), byParent, place, path)),
    },
  ];
  return node;
}

/**
 * The top-level table nodes of the "BASE TABLE" entries of one schema. A partition whose parent
 * is a partitioned table of this schema is filed under that parent. Any other entry stays
 * top-level — a partition whose parent lies elsewhere, and a child of plain inheritance, whose
 * parent shows no partitions and so would hide it — once however many parents the listing repeats
 * it for, since its id is its name.
 */
export function groupPartitions(tables: readonly TableInfo[], place: SchemaPlace): ExplorerNode[] {
  const partitionedParents = new Set(tables.filter((entry) => entry.partition_strategy).map((entry) => `${place.schema}.${entry.name}`));
  const byParent = new Map<string, TableInfo[]>();
  const topLevel = new Map<string, TableInfo>();
  for (const entry of tables) {
    const parent = entry.parent_table;
    if (parent && partitionedParents.has(parent)) {
      const siblings = byParent.get(parent);
      if (siblings) siblings.push(entry);
      else byParent.set(parent, [entry]);
    } else if (!topLevel.has(entry.name)) {
      topLevel.set(entry.name, entry);
    }
  }
  return [...topLevel.values()].map((entry) =>
    buildTableNode(entry, objectNodeId(place.connectionId, place.database, place.schema, entry.name), byParent, place),
  );
}
