// One node of the explorer tree and, while it is shown open, its shown children (or the row that
// stands in for them). It reads only its own slice of the tree store and reaches the explorer's
// operations through the context's handler reference, so a store change or new handler functions
// redraw only the rows they concern.
// Invariant: the row element carries `data-tree-id`, its level and its place among its siblings,
// since the keyboard finds rows, parents and the tab stop by them alone.
import {
  ChevronDown,
  ChevronRight,
  Database,
  Eye,
  Folder,
  FolderOpen,
  GitBranch,
  Layers,
  LoaderCircle,
  Table,
  Terminal,
  TriangleAlert,
  Zap,
} from 'lucide-react';
import { memo, useRef, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { isObjectNode, isPartitionedTable, shownChildrenList, type ExplorerNode } from './explorerNode';
import type { ExplorerTreeStore, ExplorerTreeState } from './explorerTreeStore';
import { filterMatcher, isAutoExpanded } from './filterMatcher';
import { emptyRowId } from './nodeIds';
import { useTreeContext, useTreeRow, type TreeRowHandle } from './TreeContext';
import { TreeEmptyRow } from './TreeEmptyRow';
import { TreeErrorRow } from './TreeErrorRow';
import { rowIndent } from './treeRowLayout';
import { VirtualTreeChildren } from './VirtualTreeChildren';
import './explorerTree.css';

/** Longer children lists than this are windowed. */
export const windowedListThreshold = 200;

export interface ExplorerTreeRowProps {
  node: ExplorerNode;
  /** Indentation depth, 0 for a connection's row. */
  depth: number;
  /** The level announced to assistive technology, 1 for top-level rows. */
  level: number;
  posinset: number;
  setsize: number;
  labelSuffix?: ReactNode;
  renderActions?: (tabIndex: number) => ReactNode;
  rowClassName?: string;
  labelClassName?: string;
  /** Overrides whether the row can expand. */
  expandable?: boolean;
  /** Replaces the icon of the node's kind. */
  icon?: ReactNode;
}

interface RowSlice {
  expanded: boolean;
  autoExpanded: boolean;
  loading: boolean;
  error: string | undefined;
  /** All children: a partitioned table's preloaded ones, else the cached list. */
  children: readonly ExplorerNode[] | undefined;
  /** The children the filter accepts (all of them without a filter). */
  shownChildren: readonly ExplorerNode[] | undefined;
  /** A partition group's number of cached children. */
  partitionCount: number;
}

const sameList = (a: readonly ExplorerNode[] | undefined, b: readonly ExplorerNode[] | undefined) =>
  a === b || (a !== undefined && b !== undefined && a.length === b.length && a.every((node, index) => node === b[index]));

const sameSlice = (a: RowSlice, b: RowSlice) =>
  a.expanded === b.expanded &&
  a.autoExpanded === b.autoExpanded &&
  a.loading === b.loading &&
  a.error === b.error &&
  a.children === b.children &&
  sameList(a.shownChildren, b.shownChildren) &&
  a.partitionCount === b.partitionCount;

/** The row's own part of the store, the same object for as long as that part is unchanged. */
function useRowSlice(store: ExplorerTreeStore, node: ExplorerNode, leaf: boolean): RowSlice {
  const previous = useRef<RowSlice | null>(null);
  return useStore(store, (state: ExplorerTreeState) => {
    const cached = state.childrenMap.get(node.id);
    const children = shownChildrenList(node, state.childrenMap);
    const { filter } = state;
    const next: RowSlice = {
      expanded: state.expanded.has(node.id),
      autoExpanded: !leaf && isAutoExpanded(node, state.childrenMap, filter),
      loading: state.loadingNodes.has(node.id),
      error: state.errorNodes.get(node.id),
      children,
      shownChildren: children && filter.active ? children.filter(filterMatcher(state.childrenMap, filter)) : children,
      partitionCount: node.type === 'partition-group' ? (cached?.length ?? 0) : 0,
    };
    if (previous.current && sameSlice(previous.current, next)) return previous.current;
    previous.current = next;
    return next;
  });
}

const kindIcons: Partial<Record<ExplorerNode['type'], { className: string; icon: (open: boolean) => ReactNode }>> = {
  connection: { className: 'icon-connection', icon: () => <Database size={15} /> },
  database: { className: 'icon-database', icon: () => <Database size={15} /> },
  schema: { className: 'icon-schema', icon: () => <Layers size={15} /> },
  'table-group': { className: 'icon-folder', icon: (open) => (open ? <FolderOpen size={15} /> : <Folder size={15} />) },
  'view-group': { className: 'icon-folder', icon: (open) => (open ? <FolderOpen size={15} /> : <Folder size={15} />) },
  'function-group': { className: 'icon-folder', icon: (open) => (open ? <FolderOpen size={15} /> : <Folder size={15} />) },
  table: { className: 'icon-table', icon: () => <Table size={15} /> },
  view: { className: 'icon-view', icon: () => <Eye size={15} /> },
  function: { className: 'icon-function', icon: () => <Zap size={15} /> },
  'partition-group': { className: 'icon-partition-group', icon: () => <GitBranch size={15} /> },
};
const fallbackIcon = kindIcons.database!;

const defaultRowsWarning = 'Default partition has rows — likely a bound mismatch';
const skewWarning = 'Partition sizes are skewed';

function TreeChildren({ node, slice, depth, level }: { node: ExplorerNode; slice: RowSlice; depth: number; level: number }) {
  const { children, shownChildren } = slice;
  if (slice.error !== undefined && children === undefined) {
    return <TreeErrorRow node={node} error={slice.error} depth={depth} level={level} />;
  }
  if (children === undefined || shownChildren === undefined) return null;
  if (children.length === 0) return <TreeEmptyRow id={emptyRowId(node.id)} depth={depth} level={level} />;
  if (shownChildren.length === 0) return null;
  if (shownChildren.length > windowedListThreshold) {
    return <VirtualTreeChildren items={shownChildren} depth={depth} level={level} />;
  }
  return shownChildren.map((child, index) => (
    <ExplorerTreeRow key={child.id} node={child} depth={depth} level={level} posinset={index + 1} setsize={shownChildren.length} />
  ));
}

export const ExplorerTreeRow = memo(function ExplorerTreeRow({
  node,
  depth,
  level,
  posinset,
  setsize,
  labelSuffix,
  renderActions,
  rowClassName,
  labelClassName,
  expandable,
  icon,
}: ExplorerTreeRowProps) {
  const { store, handlers } = useTreeContext();
  const partitioned = isPartitionedTable(node);
  const object = isObjectNode(node);
  const leaf = expandable !== undefined ? !expandable : object && !partitioned;
  const closedConnection = node.type === 'connection' && leaf;
  const slice = useRowSlice(store, node, leaf);
  const open = !leaf && (slice.expanded || slice.autoExpanded);

  const activate = () => {
    if (object || closedConnection) handlers.current.handleDoubleClick(node);
    else handlers.current.toggleExpand(node);
  };
  const handle: TreeRowHandle = {
    expandable: !leaf,
    expanded: open,
    toggle: () => handlers.current.toggleExpand(node),
    activate,
    openMenu: (row) => handlers.current.openContextMenuFor(node, row),
  };
  const { focused, rowProps } = useTreeRow(node.id, handle);
  const tabIndex = focused ? 0 : -1;

  const kind = kindIcons[node.type] ?? fallbackIcon;
  const strategy = partitioned ? node.partitionStrategy : null;
  const defaultPartition = node.type === 'table' && node.isDefaultPartition === true;
  const warning = node.hasDefaultPartitionRows ? defaultRowsWarning : node.hasSkewWarning ? skewWarning : null;
  const accessibleName = [node.label, strategy, defaultPartition ? 'default' : null, slice.partitionCount > 0 ? String(slice.partitionCount) : null]
    .filter((part) => part)
    .join(' ');
  // Buttons inside the row do their own thing and never activate it.
  const own = (action: () => void) => (event: { stopPropagation(): void }) => {
    event.stopPropagation();
    action();
  };

  const rowClasses = ['tree-item', 'tree-node'];
  if (leaf) rowClasses.push('leaf');
  if (defaultPartition) rowClasses.push('tree-node-default-partition');
  if (rowClassName) rowClasses.push(rowClassName);

  return (
    <div className="tree-subtree">
      <div
        role="treeitem"
        className={rowClasses.join(' ')}
        aria-level={level}
        aria-posinset={posinset}
        aria-setsize={setsize}
        aria-expanded={leaf ? undefined : open}
        aria-selected={focused}
        aria-label={accessibleName}
        style={{ paddingLeft: rowIndent(depth) }}
        {...rowProps}
        onClick={() => {
          if (!closedConnection) activate();
        }}
        onDoubleClick={() => {
          if (!object) handlers.current.handleDoubleClick(node);
        }}
        onContextMenu={(event) => handlers.current.handleContextMenu(event, node)}
      >
        {!leaf ? (
          <span className="tree-chevron" onClick={own(() => handlers.current.toggleExpand(node))}>
            {open ? <ChevronDown size={13} /> : <ChevronRight size={13} />}
          </span>
        ) : (
          !closedConnection && <span className="tree-chevron-spacer" />
        )}
        <span className={`tree-icon ${kind.className}`}>{icon ?? (slice.loading ? <LoaderCircle size={15} className="spin" /> : kind.icon(open))}</span>
        <span className={labelClassName ? `tree-label ${labelClassName}` : 'tree-label'} title={node.label}>
          {node.label}
        </span>
        {labelSuffix}
        {strategy && (
          <button
            type="button"
            className={`tree-chip tree-chip-partition-${strategy} tree-chip-clickable`}
            title="Open Partitions view"
            tabIndex={tabIndex}
            onClick={own(() => handlers.current.handleOpenPartitions(node))}
          >
            {strategy}
          </button>
        )}
        {defaultPartition && (
          <span className="tree-chip tree-chip-default" title="Default partition">
            default
          </span>
        )}
        {slice.partitionCount > 0 && <span className="tree-meta">{slice.partitionCount}</span>}
        {warning && (
          <span className="tree-warning" role="img" aria-label={warning} title={warning}>
            <TriangleAlert size={12} />
          </span>
        )}
        {node.type === 'database' && (
          <button
            type="button"
            className="btn-icon tree-action"
            title="New Query"
            aria-label={`New query on ${node.label}`}
            tabIndex={tabIndex}
            onClick={own(() => handlers.current.handleOpenQueryTab(node.connectionId, node.connectionColor, node.database ?? node.label))}
          >
            <Terminal size={12} />
          </button>
        )}
        {renderActions?.(tabIndex)}
      </div>
      {open && (
        <div className="tree-children" role="group">
          <TreeChildren node={node} slice={slice} depth={depth + 1} level={level + 1} />
        </div>
      )}
    </div>
  );
});
