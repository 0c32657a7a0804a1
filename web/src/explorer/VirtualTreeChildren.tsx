// A long children list drawn in a window: only the rows in and near the visible part of the
// scrolling sidebar are mounted, spacers of the right height stand for the rest, and the row that
// holds the tab stop is always mounted (with the item it lies under, when it is nested in one, such
// as a partition of an open partitioned table), which is how the keyboard reaches hidden rows.
// Invariant: mounted rows keep their real positions in the whole list, and each spacer names the
// first and last item it hides (`data-gap-first`, `data-gap-last`).
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import type { ExplorerNode } from './explorerNode';
import { ExplorerTreeRow } from './ExplorerTreeRow';
import { useTreeContext } from './TreeContext';
import { defaultItemHeight, initialWindowSize, itemStarts, listSegments, mountedRanges, visibleWindow, type IndexRange } from './virtualWindow';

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
