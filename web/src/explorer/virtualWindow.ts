// The arithmetic of a windowed children list: where each item starts, which items the visible band
// (plus overscan) needs, which extra items stay mounted for the focused row, and the spacers that
// stand for everything else. Pure, so the rules hold whatever the layout engine reports.
// Invariant: mounted ranges are sorted, disjoint and not touching, and together with the gaps they
// cover every index exactly once.

/** The height an item counts with until it has been measured. */
export const defaultItemHeight = 37;
/** How far beyond the visible band items stay mounted, above and below. */
export const overscanPx = 600;
/** The window before the first measurement. */
export const initialWindowSize = 40;

/** A half-open range of item indexes. */
export interface IndexRange {
  start: number;
  end: number;
}

/** starts[i] is where item i begins; starts[count] is the list's whole height. */
export function itemStarts(heights: readonly number[]): number[] {
  const starts = [0];
  for (const height of heights) starts.push(starts[starts.length - 1] + height);
  return starts;
}

/** The first index whose start lies beyond `offset`, or the item count when none does. */
function firstStartBeyond(starts: readonly number[], offset: number): number {
  const count = starts.length - 1;
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (starts[middle] > offset) high = middle;
    else low = middle + 1;
  }
  return low;
}

/**
 * The items a band needs (its offsets relative to the list's top, overscan not yet added): from one
 * before the first item starting beyond the band's top, up to the first item starting beyond its
 * bottom.
 */
export function visibleWindow(starts: readonly number[], bandTop: number, bandBottom: number): IndexRange {
  const count = starts.length - 1;
  const start = Math.min(Math.max(0, firstStartBeyond(starts, bandTop - overscanPx) - 1), count);
  const end = Math.max(start, Math.min(count, firstStartBeyond(starts, bandBottom + overscanPx)));
  return { start, end };
}

/**
 * The ranges to mount: the window, and around a focused item that is not well inside it, the
 * item and its neighbours, merged where they overlap or touch.
 */
export function mountedRanges(window: IndexRange, focusedIndex: number, count: number): IndexRange[] {
  const ranges: IndexRange[] = [];
  // A window placed for a longer list is cut to this one.
  const start = Math.min(window.start, count);
  const end = Math.min(window.end, count);
  if (end > start) ranges.push({ start, end });
  const wellInside = focusedIndex > start && focusedIndex < end - 2;
  if (focusedIndex >= 0 && focusedIndex < count && !wellInside) {
    ranges.push({ start: Math.max(0, focusedIndex - 1), end: Math.min(count, focusedIndex + 2) });
  }
  ranges.sort((a, b) => a.start - b.start);
  const merged: IndexRange[] = [];
  for (const range of ranges) {
    const last = merged[merged.length - 1];
    if (last && range.start <= last.end) last.end = Math.max(last.end, range.end);
    else merged.push({ ...range });
  }
  return merged;
}

export type ListSegment = { kind: 'rows'; start: number; end: number } | { kind: 'gap'; start: number; end: number; height: number };

/** Rows and the spacers between and around them; a spacer's height is what it hides, less 1 px. */
export function listSegments(ranges: readonly IndexRange[], starts: readonly number[]): ListSegment[] {
  const count = starts.length - 1;
  const segments: ListSegment[] = [];
  const gap = (start: number, end: number) => {
    if (end > start) segments.push({ kind: 'gap', start, end, height: Math.max(0, starts[end] - starts[start] - 1) });
  };
  let next = 0;
  for (const range of ranges) {
    gap(next, range.start);
    segments.push({ kind: 'rows', ...range });
    next = range.end;
  }
  gap(next, count);
  return segments;
}
