// The explorer's tree model: what is expanded, cached, loading or failed, which row holds the tab
// stop and which filter applies, and the operations that fill it from the backend and refresh it.
// How it is used: `createExplorerTreeStore()` makes one store per mounted sidebar (a zustand store
// holding only fields); `createExplorerOperations(store)` makes the operations over that store
// (load, expand, refresh, the schema-version watch), which the sidebar and the rows call.
// Invariant: every write replaces whole field values, and an update that changes nothing writes
// nothing, so rows selecting their own slice redraw only when that slice changed.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { connectionStore } from '../lib/connectionStore';
import { errorText } from '../lib/connectionErrors';
import { toastStore } from '../lib/toastStore';
import { connectionNodeId, isInSubtree } from '../lib/nodeIds';
import { childrenSignature, type ExplorerNode } from './explorerNode';
import { inactiveFilter, type ExplorerFilter } from './filterMatcher';
import { fetchChildren } from './treeChildren';

export type { ExplorerNode, ExplorerNodeType } from './explorerNode';
export { childrenSignature, isObjectNode, isPartitionedTable } from './explorerNode';
export type { ExplorerFilter, NodeMatcher, TypeSwitches } from './filterMatcher';
export { filterApplyDelay, filterFromInput, filterMatcher, filterTextDelayMs, inactiveFilter, isAutoExpanded } from './filterMatcher';
export { buildTableNode, groupPartitions, hasPartitionSkew } from './partitions';
export { fetchChildren } from './treeChildren';

export interface ExplorerTreeState {
  /** The row holding the tree's single tab stop. */
  focusedId: string | null;
  expanded: ReadonlySet<string>;
  /** Cached children of each loaded node, in the order they were built. */
  childrenMap: ReadonlyMap<string, ExplorerNode[]>;
  /** Nodes whose load, or whose visible refresh, is in flight. */
  loadingNodes: ReadonlySet<string>;
  /** The message of the last failed load of a node's children. */
  errorNodes: ReadonlyMap<string, string>;
  filter: ExplorerFilter;
}

export type ExplorerTreeStore = StoreApi<ExplorerTreeState>;

export function createExplorerTreeStore(): ExplorerTreeStore {
  return createStore<ExplorerTreeState>()(() => ({
    focusedId: null,
    expanded: new Set(),
    childrenMap: new Map(),
    loadingNodes: new Set(),
    errorNodes: new Map(),
    filter: inactiveFilter,
  }));
}

// Set and map edits that hand back the very same value when nothing changes.
function withId(set: ReadonlySet<string>, id: string): ReadonlySet<string> {
  return set.has(id) ? set : new Set(set).add(id);
}

function withoutIds(set: ReadonlySet<string>, ids: Iterable<string>): ReadonlySet<string> {
  const gone = [...ids].filter((id) => set.has(id));
  if (gone.length === 0) return set;
  const next = new Set(set);
  for (const id of gone) next.delete(id);
  return next;
}

function withEntry<T>(map: ReadonlyMap<string, T>, id: string, value: T): ReadonlyMap<string, T> {
  return map.get(id) === value && map.has(id) ? map : new Map(map).set(id, value);
}

function withoutEntries<T>(map: ReadonlyMap<string, T>, ids: Iterable<string>): ReadonlyMap<string, T> {
  const gone = [...ids].filter((id) => map.has(id));
  if (gone.length === 0) return map;
  const next = new Map(map);
  for (const id of gone) next.delete(id);
  return next;
}

/** Applies `change` to the latest state and writes only the fields whose value it replaced. */
function update(store: ExplorerTreeStore, change: (state: ExplorerTreeState) => Partial<ExplorerTreeState>): void {
  const state = store.getState();
  const next = change(state);
  const changed = (Object.keys(next) as (keyof ExplorerTreeState)[]).filter((key) => next[key] !== state[key]);
  if (changed.length === 0) return;
  store.setState(Object.fromEntries(changed.map((key) => [key, next[key]])) as Partial<ExplorerTreeState>);
}

/** A connection's only database is opened this long after the connection's list arrived. */
export const singleDatabaseExpandDelayMs = 50;

export interface ExplorerOperations {
  loadChildren(node: ExplorerNode): Promise<void>;
  expandNode(node: ExplorerNode): Promise<void>;
  toggleExpand(node: ExplorerNode): Promise<void>;
  /** Re-fetches `root` and its expanded descendants; answers whether the tree's structure changed. */
  refreshSubtree(root: ExplorerNode, silent: boolean): Promise<boolean>;
  refreshConnection(connectionId: string, silent: boolean): Promise<void>;
  refreshAllConnections(): Promise<void>;
  /** The context menu's Refresh. */
  refreshNode(node: ExplorerNode): Promise<void>;
  /**
   * Refreshes each connection whose schema version changes from now on, unless the explorer raised
   * that version itself. Answers the function that stops watching.
   */
  watchSchemaVersions(): () => void;
}

/** The node by which a saved, open connection is refreshed. */
function connectionNode(connectionId: string): ExplorerNode | null {
  const config = connectionStore.getState().connections.find((connection) => connection.id === connectionId);
  if (!config) return null;
  return {
    id: connectionNodeId(connectionId),
    label: config.name || config.database,
    type: 'connection',
    connectionId,
    connectionColor: config.color,
  };
}

export function createExplorerOperations(store: ExplorerTreeStore): ExplorerOperations {
  // Connections whose schema version the explorer raised itself, so the watch does not refresh
  // them a second time; and the connections whose refresh is running.
  const ownSchemaBumps = new Set<string>();
  const refreshing = new Set<string>();

  const raiseSchemaVersion = (connectionId: string) => {
    ownSchemaBumps.add(connectionId);
    connectionStore.getState().invalidateSchema(connectionId);
  };

  const loadChildren = async (node: ExplorerNode) => {
    update(store, (state) => ({
      loadingNodes: withId(state.loadingNodes, node.id),
      errorNodes: withoutEntries(state.errorNodes, [node.id]),
    }));
    try {
      const children = await fetchChildren(node);
      const onlyDatabase = node.type === 'connection' && children.length === 1 ? children[0] : null;
      if (onlyDatabase) {
        update(store, (state) => ({ expanded: withId(state.expanded, onlyDatabase.id) }));
        setTimeout(() => void loadChildren(onlyDatabase), singleDatabaseExpandDelayMs);
      }
      update(store, (state) => ({ childrenMap: withEntry(state.childrenMap, node.id, children) }));
    } catch (failure) {
      console.error('Failed to load tree children:', failure);
      update(store, (state) => ({ errorNodes: withEntry(state.errorNodes, node.id, errorText(failure)) }));
    } finally {
      update(store, (state) => ({ loadingNodes: withoutIds(state.loadingNodes, [node.id]) }));
    }
  };

  const expandNode = async (node: ExplorerNode) => {
    if (store.getState().expanded.has(node.id)) return;
    update(store, (state) => ({ expanded: withId(state.expanded, node.id) }));
    if (!store.getState().childrenMap.has(node.id)) await loadChildren(node);
  };

  const toggleExpand = async (node: ExplorerNode) => {
    if (store.getState().expanded.has(node.id)) {
      update(store, (state) => ({ expanded: withoutIds(state.expanded, [node.id]) }));
    } else {
      await expandNode(node);
    }
  };

  // A breadth-first walk along the expanded paths (as they were when it started). Nodes with
  // preloaded children (partitioned tables, partition groups) are walked like the others, their
  // fresh children coming from the parent's fresh list, so an open partitioned table stays open.
  const refreshSubtree = async (root: ExplorerNode, silent: boolean) => {
    const expandedAtStart = store.getState().expanded;
    if (!silent) update(store, (state) => ({ loadingNodes: withId(state.loadingNodes, root.id) }));
    const visited = new Set<string>();
    let firstFailure: { error: unknown } | null = null;
    let structureChanged = false;
    const queue = [root];
    for (let node = queue.shift(); node; node = queue.shift()) {
      let fresh: ExplorerNode[];
      try {
        fresh = await fetchChildren(node);
      } catch (failure) {
        console.error('Failed to refresh tree children:', failure);
        firstFailure ??= { error: failure };
        continue;
      }
      visited.add(node.id);
      const cached = store.getState().childrenMap.get(node.id);
      if (cached && childrenSignature(cached) !== childrenSignature(fresh)) structureChanged = true;
      // An unchanged list keeps its object, so no row redraws.
      if (!cached || JSON.stringify(cached) !== JSON.stringify(fresh)) {
        update(store, (state) => ({ childrenMap: withEntry(state.childrenMap, node.id, fresh) }));
      }
      queue.push(...fresh.filter((child) => expandedAtStart.has(child.id)));
    }
    if (!firstFailure) {
      // Gone, or inside a part of the subtree that is collapsed: dropped, to be loaded afresh.
      const stale = [...store.getState().childrenMap.keys()].filter((id) => isInSubtree(id, root.id) && !visited.has(id));
      update(store, (state) => ({
        childrenMap: withoutEntries(state.childrenMap, stale),
        expanded: withoutIds(state.expanded, stale),
      }));
    }
    if (!silent) {
      update(store, (state) => ({ loadingNodes: withoutIds(state.loadingNodes, [root.id]) }));
      if (firstFailure) {
        toastStore.getState().addToast(`Couldn't refresh "${root.label}": ${errorText(firstFailure.error)}`, 'error');
      }
    }
    return structureChanged;
  };

  const refreshConnection = async (connectionId: string, silent: boolean) => {
    const node = connectionNode(connectionId);
    if (!node || !connectionStore.getState().activeConnections.has(connectionId)) return;
    const { expanded, childrenMap } = store.getState();
    if (!expanded.has(node.id) && !childrenMap.has(node.id)) return;
    // One refresh per connection at a time; a request meanwhile is dropped, not queued.
    if (refreshing.has(connectionId)) return;
    refreshing.add(connectionId);
    try {
      if (await refreshSubtree(node, silent)) raiseSchemaVersion(connectionId);
    } finally {
      refreshing.delete(connectionId);
    }
  };

  const refreshAllConnections = async () => {
    for (const connectionId of [...connectionStore.getState().activeConnections]) {
      await refreshConnection(connectionId, true);
    }
  };

  const refreshNode = async (node: ExplorerNode) => {
    const { expanded, childrenMap } = store.getState();
    if (!expanded.has(node.id) && !childrenMap.has(node.id)) {
      await expandNode(node);
      return;
    }
    update(store, (state) => ({ expanded: withId(state.expanded, node.id) }));
    if (await refreshSubtree(node, false)) raiseSchemaVersion(node.connectionId);
  };

  const watchSchemaVersions = () => {
    let seen = connectionStore.getState().schemaVersions;
    return connectionStore.subscribe((state) => {
      const versions = state.schemaVersions;
      if (versions === seen) return;
      const before = seen;
      seen = versions;
      for (const [connectionId, version] of Object.entries(versions)) {
        if (before[connectionId] === version) continue;
        if (ownSchemaBumps.delete(connectionId)) continue;
        void refreshConnection(connectionId, false);
      }
    });
  };

  return {
    loadChildren,
    expandNode,
    toggleExpand,
    refreshSubtree,
    refreshConnection,
    refreshAllConnections,
    refreshNode,
    watchSchemaVersions,
  };
}
