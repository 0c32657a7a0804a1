// One node of the explorer tree and, while it is shown open, its shown children: row by row, or for a
// long list in a window (`VirtualTreeChildren`, below: only the rows near the visible part of the
// sidebar are mounted, spacers of the right height stand for the rest, and the row holding the tab
// stop is always mounted, with the item it lies under). A row reads only its own slice of the tree
// store and reaches the explorer's operations through the context's handler reference, so a store
// change or new handler functions redraw only the rows they concern.
// Invariant: every row element carries `data-tree-id`, its level and its place among its siblings,
// mounted rows keep their real positions in the whole list, and each spacer names the first and
// last item it hides (`data-gap-first`, `data-gap-last`): the keyboard finds rows by these alone.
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
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { emptyRowId } from '../lib/nodeIds';
import { isObjectNode, isPartitionedTable, shownChildrenList, type ExplorerNode } from './explorerNode';
import type { ExplorerTreeStore, ExplorerTreeState } from './explorerTreeStore';
import { filterMatcher, isAutoExpanded } from './filterMatcher';
import { useTreeContext, useTreeRow, type TreeRowHandle } from './TreeContext';
import { TreeEmptyRow } from './TreeEmptyRow';
import { TreeErrorRow } from './TreeErrorRow';
import { rowIndent } from './treeRowLayout';
import { defaultItemHeight, initialWindowSize, itemStarts, listSegments, mountedRanges, visibleWindow, type IndexRange } from './virtualWindow';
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

export interface VirtualTreeChildrenProps {
  items: readonly ExplorerNode[];
  depth: number;
  level: number;
}

/** Heights closer than this to the stored one are not worth another layout pass. */
const heightTolerancePx = 0.5;

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return parent;
  }
  return null;
}

/**
 * The index of the item that is the row `id` or holds it in its subtree, else -1. An id's
 * ancestors are exactly its prefixes that end before a ":", since names never hold one.
 */
function indexHolding(indexById: ReadonlyMap<string, number>, id: string | null): number {
  for (let candidate = id; candidate !== null;) {
    const index = indexById.get(candidate);
    if (index !== undefined) return index;
    const cut = candidate.lastIndexOf(':');
    candidate = cut < 0 ? null : candidate.slice(0, cut);
  }
  return -1;
}

/** The window for the scroller's visible band, in the list's own (unzoomed) pixels. */
function windowInScroller(list: HTMLElement, scroller: HTMLElement, starts: readonly number[]): IndexRange {
  const listRect = list.getBoundingClientRect();
  // Drawn over laid-out height: the page zoom, which the item heights do not include.
  const scale = list.offsetHeight > 0 && listRect.height > 0 ? listRect.height / list.offsetHeight : 1;
  const scrollerRect = scroller.getBoundingClientRect();
  return visibleWindow(starts, (scrollerRect.top - listRect.top) / scale, (scrollerRect.bottom - listRect.top) / scale);
}

export function VirtualTreeChildren({ items, depth, level }: VirtualTreeChildrenProps) {
  const { store } = useTreeContext();
  const listRef = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState(0);
  const [band, setBand] = useState<IndexRange>({ start: 0, end: initialWindowSize });

  const indexById = useMemo(() => new Map(items.map((item, index) => [item.id, index])), [items]);
  const focusedIndex = useStore(store, (state) => indexHolding(indexById, state.focusedId));
  // `measured` counts the height changes, after which the starts are computed again.
  const starts = useMemo(
    () => itemStarts(items.map((item) => heights.current.get(item.id) ?? defaultItemHeight)),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `measured` stands for the heights kept in a ref
    [items, measured],
  );
  const segments = listSegments(mountedRanges(band, focusedIndex, items.length), starts);
  const mountedIds = segments.flatMap((segment) => (segment.kind === 'rows' ? items.slice(segment.start, segment.end).map((item) => item.id) : []));

  const latest = useRef({ starts, mountedIds });
  latest.current = { starts, mountedIds };

  const placeWindow = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const scroller = scrollingAncestor(list);
    const { starts: current } = latest.current;
    const next = scroller ? windowInScroller(list, scroller, current) : { start: 0, end: current.length - 1 };
    setBand((previous) => (previous.start === next.start && previous.end === next.end ? previous : next));
  }, []);

  const measure = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const rows = Array.from(list.children).filter((child) => !child.hasAttribute('data-tree-gap'));
    let changed = false;
    rows.forEach((row, index) => {
      const id = latest.current.mountedIds[index];
      const drawn = (row as HTMLElement).offsetHeight;
      // A row without layout (not drawn yet) says nothing about its height.
      if (id === undefined || drawn === 0) return;
      const height = drawn + 1;
      if (Math.abs(height - (heights.current.get(id) ?? defaultItemHeight)) > heightTolerancePx) {
        heights.current.set(id, height);
        changed = true;
      }
    });
    if (changed) setMeasured((count) => count + 1);
  }, []);

  useLayoutEffect(measure);
  useLayoutEffect(placeWindow, [starts, placeWindow]);

  useEffect(() => {
    const list = listRef.current;
    const scroller = list && scrollingAncestor(list);
    if (!list || !scroller) return undefined;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        placeWindow();
      });
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    const resizes =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            measure();
            placeWindow();
          });
    resizes?.observe(scroller);
    resizes?.observe(list);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      scroller.removeEventListener('scroll', onScroll);
      resizes?.disconnect();
    };
  }, [measure, placeWindow]);

  // One flat list keyed by item id: a row keeps its element (and the focus) while the ranges
  // around it merge or split.
  return (
    <div ref={listRef} className="tree-virtual-list">
      {segments.flatMap((segment) =>
        segment.kind === 'gap'
          ? [
              <div
                key={`@gap:${segment.start}`}
                className="tree-virtual-gap"
                style={{ height: segment.height }}
                aria-hidden="true"
                data-tree-gap=""
                data-gap-first={items[segment.start].id}
                data-gap-last={items[segment.end - 1].id}
              />,
            ]
          : items
              .slice(segment.start, segment.end)
              .map((item, offset) => (
                <ExplorerTreeRow key={item.id} node={item} depth={depth} level={level} posinset={segment.start + offset + 1} setsize={items.length} />
              )),
      )}
    </div>
  );
}
