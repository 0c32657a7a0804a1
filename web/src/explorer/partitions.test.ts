// Partition grouping of a schema's tables and the two partition warnings, on listings shaped like
// the backend's (parents written as "{schema}.{table}").
import { describe, expect, it } from 'vitest';
import { objectNodeId, partitionGroupNodeId, partitionNodeId } from '../lib/nodeIds';
import type { ExplorerNode, SchemaPlace } from './explorerNode';
import type { TableInfo } from '../lib/records';
import { groupPartitions, hasPartitionSkew } from './partitions';

const place: SchemaPlace = { connectionId: 'c1', connectionColor: '#abcdef', database: 'shop', schema: 'public' };

const table = (name: string, extra: Partial<TableInfo> = {}): TableInfo => ({
  name,
  schema: 'public',
  table_type: 'BASE TABLE',
  ...extra,
});
const partitionOf = (parent: string, name: string, extra: Partial<TableInfo> = {}) => table(name, { parent_table: parent, ...extra });

/** The tree as nested [label, children] pairs, which shows grouping and order at a glance. */
type Shape = [string, Shape[]?];
const shape = (nodes: ExplorerNode[]): Shape[] => nodes.map((node) => (node.preloadedChildren ? [node.label, shape(node.preloadedChildren)] : [node.label]));

describe('groupPartitions', () => {
  it.each<[string, TableInfo[], Shape[]]>([
    ['plain tables keep the listing order', [table('b'), table('a')], [['b'], ['a']]],
    [
      'partitions in the same schema nest under their parent',
      [table('orders', { partition_strategy: 'range' }), partitionOf('public.orders', 'p1'), table('users'), partitionOf('public.orders', 'p2')],
      [['orders', [['Partitions', [['p1'], ['p2']]]]], ['users']],
    ],
    ['a partition whose parent is in another schema is a table of its own', [partitionOf('sales.orders', 'p1'), table('users')], [['p1'], ['users']]],
    [
      'a parent without a strategy is a plain table and its inheriting children are tables of their own',
      [table('orders'), partitionOf('public.orders', 'p1'), partitionOf('public.orders', 'p2')],
      [['orders'], ['p1'], ['p2']],
    ],
    [
      'a child of two plain parents in this schema is one table of its own',
      [table('a'), table('b'), partitionOf('public.a', 'child'), partitionOf('public.b', 'child')],
      [['a'], ['b'], ['child']],
    ],
    ['a strategy without partitions is a plain table', [table('orders', { partition_strategy: 'list' })], [['orders']]],
    [
      'partitions of partitions nest to any depth',
      [table('m', { partition_strategy: 'range' }), partitionOf('public.m', 'y2024', { partition_strategy: 'list' }), partitionOf('public.y2024', 'y2024_eu')],
      [['m', [['Partitions', [['y2024', [['Partitions', [['y2024_eu']]]]]]]]]],
    ],
    [
      'a table listed once per inheritance parent in other schemas is one table',
      [partitionOf('other.a', 'child'), table('users'), partitionOf('other.b', 'child')],
      [['child'], ['users']],
    ],
    [
      'a table listed as its own parent ends the nesting instead of looping',
      [table('loop', { partition_strategy: 'hash' }), partitionOf('public.loop', 'loop', { partition_strategy: 'hash' })],
      [['loop', [['Partitions', [['loop']]]]]],
    ],
  ])('%s', (_case, listing, expected) => {
    expect(shape(groupPartitions(listing, place))).toEqual(expected);
  });

  it('builds ids, kinds and copied fields through the id builder', () => {
    const [orders] = groupPartitions(
      [table('orders', { partition_strategy: 'range' }), partitionOf('public.orders', 'p:1', { is_default_partition: true })],
      place,
    );
    const tableId = objectNodeId('c1', 'shop', 'public', 'orders');
    const groupId = partitionGroupNodeId(tableId);
    const group = orders.preloadedChildren![0];
    const partition = group.preloadedChildren![0];
    expect(orders).toMatchObject({
      id: tableId,
      type: 'table',
      tableName: 'orders',
      tableType: 'BASE TABLE',
      partitionStrategy: 'range',
      isDefaultPartition: false,
      connectionId: 'c1',
      connectionColor: '#abcdef',
      database: 'shop',
      schema: 'public',
    });
    expect(group).toMatchObject({ id: groupId, type: 'partition-group', label: 'Partitions', tableName: 'orders', schema: 'public' });
    expect(partition).toMatchObject({
      id: partitionNodeId(groupId, 'p:1'),
      type: 'table',
      tableName: 'p:1',
      partitionStrategy: null,
      isDefaultPartition: true,
    });
  });

  it.each<[string, Partial<TableInfo>[], boolean, boolean]>([
    ['sizes 10, 10, 60: median 10, ratio 6', [{ total_bytes: 10 }, { total_bytes: 10 }, { total_bytes: 60 }], true, false],
    ['ratio exactly 5 warns', [{ total_bytes: 10 }, { total_bytes: 10 }, { total_bytes: 50 }], true, false],
    ['ratio just under 5 does not', [{ total_bytes: 10 }, { total_bytes: 10 }, { total_bytes: 49 }], false, false],
    ['sizes 10, 60 and 0: only two count', [{ total_bytes: 10 }, { total_bytes: 60 }, { total_bytes: 0 }], false, false],
    ['absent sizes count as 0', [{ total_bytes: 10 }, {}, { total_bytes: 60 }, { total_bytes: null }], false, false],
    [
      'even count takes the upper middle: 1, 1, 10, 50 has median 10',
      [{ total_bytes: 1 }, { total_bytes: 1 }, { total_bytes: 10 }, { total_bytes: 50 }],
      true,
      false,
    ],
    ['even count: 1, 10, 10, 49 has median 10, ratio 4.9', [{ total_bytes: 1 }, { total_bytes: 10 }, { total_bytes: 10 }, { total_bytes: 49 }], false, false],
    ['unsorted input is sorted first', [{ total_bytes: 60 }, { total_bytes: 10 }, { total_bytes: 10 }], true, false],
    ['a default partition with 0 rows', [{ is_default_partition: true, row_count_estimate: 0 }], false, false],
    ['a default partition with 1 row', [{ is_default_partition: true, row_count_estimate: 1 }], false, true],
    ['rows in a partition that is not the default', [{ is_default_partition: false, row_count_estimate: 9 }], false, false],
    ['a default partition without an estimate', [{ is_default_partition: true }], false, false],
  ])('warnings: %s', (_case, partitions, skew, defaultRows) => {
    const listing = [table('t', { partition_strategy: 'range' }), ...partitions.map((extra, index) => partitionOf('public.t', `p${index}`, extra))];
    const [node] = groupPartitions(listing, place);
    expect({ skew: node.hasSkewWarning, defaultRows: node.hasDefaultPartitionRows }).toEqual({ skew, defaultRows });
    expect(hasPartitionSkew(partitions.map((extra, index) => table(`p${index}`, extra)))).toBe(skew);
  });

  it('looks only at direct partitions for the warnings, and never warns on an unpartitioned table', () => {
    const listing = [
      table('t', { partition_strategy: 'range' }),
      partitionOf('public.t', 'a', { partition_strategy: 'list' }),
      partitionOf('public.a', 'a_default', { is_default_partition: true, row_count_estimate: 5 }),
      table('plain', { is_default_partition: true, row_count_estimate: 5 }),
    ];
    const [t, plain] = groupPartitions(listing, place);
    expect(t.hasDefaultPartitionRows).toBe(false);
    expect(t.preloadedChildren![0].preloadedChildren![0].hasDefaultPartitionRows).toBe(true);
    expect(plain).toMatchObject({ hasDefaultPartitionRows: false, hasSkewWarning: false });
  });
});
