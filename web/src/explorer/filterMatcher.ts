// The explorer's filter: turning the filter box into an applied filter, deciding which nodes an
// active filter shows, and which containers it opens. Nothing is fetched for the filter's sake:
// it sees only what is loaded or preloaded.
// Invariant: one matcher (with its cache) exists per pair of filter value and children map, so a
// new filter or any change of the map starts from scratch and no stale answer survives.
import { isObjectNode, shownChildrenList, type ExplorerNode } from './explorerNode';

export interface ExplorerFilter {
  active: boolean;
  /** Trimmed and lower-cased; empty for none. */
  q: string;
  tables: boolean;
  views: boolean;
  functions: boolean;
}

/** The one shared value of "no filter". */
export const inactiveFilter: ExplorerFilter = Object.freeze({
  active: false,
  q: '',
  tables: true,
  views: true,
  functions: true,
});

export interface TypeSwitches {
  tables: boolean;
  views: boolean;
  functions: boolean;
}

/** How long a changed filter text waits for the next keystroke before it applies. */
export const filterTextDelayMs = 120;

/** The filter that the filter box's text and type switches ask for. */
export function filterFromInput(text: string, switches: TypeSwitches): ExplorerFilter {
  const q = text.trim().toLowerCase();
  const active = q !== '' || !switches.tables || !switches.views || !switches.functions;
  return active ? { active, q, ...switches } : inactiveFilter;
}

/** 0 when `next` applies at once (no text, or only a switch changed), else the typing delay. */
export function filterApplyDelay(next: ExplorerFilter, applied: ExplorerFilter): number {
  return next.q === '' || next.q === applied.q ? 0 : filterTextDelayMs;
}

export type NodeMatcher = (node: ExplorerNode) => boolean;

function switchedOff(node: ExplorerNode, filter: ExplorerFilter): boolean {
  switch (node.type) {
    case 'table':
    case 'table-group':
      return !filter.tables;
    case 'view':
    case 'view-group':
      return !filter.views;
    case 'function':
    case 'function-group':
      return !filter.functions;
    default:
      return false;
  }
}

/** The children the filter looks at: preloaded ones first, else the loaded ones. */
export function knownChildren(node: ExplorerNode, childrenMap: ReadonlyMap<string, readonly ExplorerNode[]>): readonly ExplorerNode[] | undefined {
  return node.preloadedChildren ?? childrenMap.get(node.id);
}

function buildMatcher(childrenMap: ReadonlyMap<string, readonly ExplorerNode[]>, filter: ExplorerFilter): NodeMatcher {
  const results = new Map<string, boolean>();
  const evaluating = new Set<string>();
  const shown: NodeMatcher = (node) => {
    const known = results.get(node.id);
    if (known !== undefined) return known;
    // A node met again inside its own evaluation counts as not shown, which ends any cycle.
    if (evaluating.has(node.id)) return false;
    let result: boolean;
    if (switchedOff(node, filter)) {
      result = false;
    } else if (filter.q === '' || (isObjectNode(node) && node.label.toLowerCase().includes(filter.q))) {
      result = true;
    } else {
      evaluating.add(node.id);
      result = knownChildren(node, childrenMap)?.some(shown) ?? false;
      evaluating.delete(node.id);
    }
    results.set(node.id, result);
    return result;
  };
  return shown;
}

const matchers = new WeakMap<object, WeakMap<ExplorerFilter, NodeMatcher>>();

/** Whether an active filter shows a node; the same function (and cache) for the same pair. */
export function filterMatcher(childrenMap: ReadonlyMap<string, readonly ExplorerNode[]>, filter: ExplorerFilter): NodeMatcher {
  let byFilter = matchers.get(childrenMap);
  if (!byFilter) {
    byFilter = new WeakMap();
    matchers.set(childrenMap, byFilter);
  }
  let matcher = byFilter.get(filter);
  if (!matcher) {
    matcher = buildMatcher(childrenMap, filter);
    byFilter.set(filter, matcher);
  }
  return matcher;
}

/**
 * Whether an active filter shows a container open although it is not expanded: the list its row
 * would show holds children the filter accepts, unless its own label holds the filter text (then
 * it keeps its own state). Leaves and folder rows of connections never ask.
 */
export function isAutoExpanded(node: ExplorerNode, childrenMap: ReadonlyMap<string, readonly ExplorerNode[]>, filter: ExplorerFilter): boolean {
  if (!filter.active) return false;
  if (filter.q !== '' && node.label.toLowerCase().includes(filter.q)) return false;
  return shownChildrenList(node, childrenMap)?.some(filterMatcher(childrenMap, filter)) ?? false;
}
