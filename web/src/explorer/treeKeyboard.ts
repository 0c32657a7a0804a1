// The explorer tree's keyboard: arrow, Home and End movement over the rows in document order
// (reaching rows that windowed lists have not mounted), expanding, collapsing, activating, the
// row menu, and the single roving tab stop; plus where and how a node's menu opens.
// Invariant: a key is acted on only when its target is a row itself with a registered handle, and
// every key acted on is kept from the page and from the browser's default.
import type { KeyboardEvent, MouseEvent } from 'react';
import { flushSync } from 'react-dom';
import { connectionStore } from '../lib/connectionStore';
import { getZoomFactor, layoutPixelsPerRectPixel } from '../lib/zoom';
import { connectionNodeId } from '../lib/nodeIds';
import type { ExplorerNode } from './explorerNode';
import type { ExplorerTreeStore } from './explorerTreeStore';
import type { ExplorerHandlers, TreeRowHandle } from './treeHandles';

const rowSelector = '[data-tree-id]';
const candidateSelector = '[data-tree-id], [data-tree-gap]';
/** How often one move may mount a hidden row and look again. */
const maxMountRounds = 100;

const rowId = (element: Element) => element.getAttribute('data-tree-id');
const isGap = (element: Element) => element.hasAttribute('data-tree-gap');
const levelOf = (element: Element) => Number(element.getAttribute('aria-level') ?? 0);

/** Gives the tab stop to the tree's first row when no row holds it. */
export function ensureTabStop(tree: HTMLElement, store: ExplorerTreeStore): void {
  if (tree.querySelector(`${rowSelector}[tabindex="0"]`)) return;
  const first = tree.querySelector(rowSelector);
  const id = first ? rowId(first) : null;
  if (store.getState().focusedId !== id) store.setState({ focusedId: id });
}

type Move = (candidates: Element[], current: number) => Element | undefined;

const moves: Record<string, Move> = {
  ArrowDown: (candidates, current) => candidates[Math.min(current + 1, candidates.length - 1)],
  ArrowUp: (candidates, current) => candidates[Math.max(current - 1, 0)],
  Home: (candidates) => candidates[0],
  End: (candidates) => candidates[candidates.length - 1],
};

// Down and Home enter a hidden stretch at its top, Up and End at its bottom.
const entersGapFromTop: Record<string, boolean> = { ArrowDown: true, Home: true, ArrowUp: false, End: false, ArrowRight: true };

/**
 * Moves the focus from `from` by `move`. A hidden stretch of a windowed list is made to mount its
 * nearest row (by taking the tab stop, which a windowed list always mounts) and the move is made
 * again over the rows as they are then.
 */
function moveFocus(tree: HTMLElement, from: HTMLElement, key: string, move: Move, store: ExplorerTreeStore): void {
  const fromId = rowId(from);
  for (let round = 0; round < maxMountRounds; round += 1) {
    const candidates = Array.from(tree.querySelectorAll(candidateSelector));
    let current = candidates.indexOf(from);
    if (current < 0) current = candidates.findIndex((element) => rowId(element) === fromId);
    if (current < 0) return;
    const target = move(candidates, current);
    if (!target || target === candidates[current]) return;
    if (!isGap(target)) {
      (target as HTMLElement).focus();
      return;
    }
    const hidden = target.getAttribute(entersGapFromTop[key] ? 'data-gap-first' : 'data-gap-last');
    if (!hidden) return;
    flushSync(() => store.setState({ focusedId: hidden }));
  }
}

function isSavedConnectionRow(id: string): boolean {
  return connectionStore.getState().connections.some((connection) => connectionNodeId(connection.id) === id);
}

/** The tree element's key handling (for keys whose target is a row, not a button inside one). */
export function handleTreeKeyDown(
  event: KeyboardEvent<HTMLElement>,
  tree: HTMLElement,
  items: ReadonlyMap<string, TreeRowHandle>,
  store: ExplorerTreeStore,
): void {
  const row = event.target as HTMLElement;
  const id = row instanceof Element && row.matches(rowSelector) ? rowId(row) : null;
  const handle = id === null ? undefined : items.get(id);
  if (id === null || !handle) return;

  const act = (action: () => void) => {
    event.preventDefault();
    event.stopPropagation();
    action();
  };
  const { key } = event;
  if (key === 'ContextMenu' || (key === 'F10' && event.shiftKey)) {
    act(() => handle.openMenu(row));
    return;
  }
  if (event.ctrlKey || event.metaKey || event.altKey) return;

  const move = moves[key];
  if (move) {
    act(() => moveFocus(tree, row, key, move, store));
    return;
  }
  switch (key) {
    case 'ArrowRight':
      if (handle.expandable && !handle.expanded) {
        act(() => handle.toggle());
      } else if (handle.expandable) {
        act(() =>
          moveFocus(
            tree,
            row,
            key,
            (candidates, current) => {
              const next = candidates[current + 1];
              return next && (isGap(next) || levelOf(next) === levelOf(row) + 1) ? next : undefined;
            },
            store,
          ),
        );
      } else if (isSavedConnectionRow(id)) {
        act(() => handle.activate());
      }
      return;
    case 'ArrowLeft':
      if (handle.expandable && handle.expanded) {
        act(() => handle.toggle());
      } else {
        act(() => {
          const rows = Array.from(tree.querySelectorAll<HTMLElement>(rowSelector));
          const level = levelOf(row);
          const parent = rows
            .slice(0, rows.indexOf(row))
            .reverse()
            .find((candidate) => levelOf(candidate) < level);
          parent?.focus();
        });
      }
      return;
    case 'Enter':
    case ' ':
      act(() => handle.activate());
      return;
    case 'F2':
      if (handle.rename) act(() => handle.rename?.());
      return;
    default:
  }
}

export interface MenuPosition {
  x: number;
  y: number;
}

/** How far in from a row's start its keyboard menu opens, at most, in window pixels. */
const menuIndentPx = 120;

/**
 * Where a row's menu opens from the keyboard: under the row, a little in from its start, in the
 * page's own pixels. The row's rectangle comes in the engine's unit (window pixels in Chromium,
 * page pixels in the window's WebKit), so it is scaled by what the engine reports, not the zoom.
 */
export function menuPositionFor(row: HTMLElement): MenuPosition {
  const rect = row.getBoundingClientRect();
  const scale = layoutPixelsPerRectPixel();
  const indent = Math.min((rect.width * scale) / 2, menuIndentPx / getZoomFactor());
  return { x: rect.left * scale + indent, y: rect.bottom * scale };
}

/** Where a menu opens for a pointer event, in the page's own (unzoomed) pixels. */
export function pointerMenuPosition(event: Pick<MouseEvent, 'clientX' | 'clientY'>): MenuPosition {
  const zoom = getZoomFactor();
  return { x: event.clientX / zoom, y: event.clientY / zoom };
}

/**
 * The two ways a node's menu opens, given the sidebar's `open`: at the pointer for a right click
 * (the browser's own menu kept away), under the row from the keyboard; focus returns to the row.
 */
export function nodeMenuOpeners(
  open: (node: ExplorerNode, at: MenuPosition, returnFocusTo: HTMLElement | null) => void,
): Pick<ExplorerHandlers, 'handleContextMenu' | 'openContextMenuFor'> {
  return {
    handleContextMenu: (event, node) => {
      event.preventDefault();
      event.stopPropagation();
      open(node, pointerMenuPosition(event), event.currentTarget instanceof HTMLElement ? event.currentTarget : null);
    },
    openContextMenuFor: (node, row) => open(node, menuPositionFor(row), row),
  };
}
