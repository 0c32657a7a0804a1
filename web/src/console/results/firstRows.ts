// A long result reaches the grid in two steps: the rows of a first screen at once, and all of them
// once that screen is painted, so the first rows show without waiting for a grid row per row of the
// result. Invariant: the second step always follows (unless a newer result replaced it), so what the
// grid holds once painted twice is every row, exactly as if it had been given them at once.
import type { GridApi } from 'ag-grid-community';
import { useState } from 'react';

/** More rows than the tallest window shows at the smallest zoom, so the first screen is whole. */
export const firstScreenRows = 200;

/**
 * Whether the first screen of a new result shows what all its rows would: not when the grid sorts
 * (the first rows received need not sort first) or shows rows past the first screen (kept in view).
 */
export function firstScreenSuffices(grid: GridApi | null): boolean {
  if (!grid || grid.isDestroyed()) return true;
  return !grid.getColumnState().some((column) => column.sort) && grid.getLastDisplayedRowIndex() < firstScreenRows;
}

/**
 * Whether the view, scrolled, reaches the end of the first `count` rows: read once the whole result
 * is in the grid, a view at the end of the first screen then follows to the end of the whole result,
 * as it would have had the result been whole when the user scrolled there.
 */
export function scrolledToRowEnd(grid: GridApi, count: number): boolean {
  const last = grid.getDisplayedRowAtIndex(count - 1);
  const { top, bottom } = grid.getVerticalPixelRange();
  return top > 0 && last?.rowTop != null && last.rowHeight != null && bottom >= last.rowTop + last.rowHeight;
}

/** The rows the grid is given first: all of a short result, the first screen of a long one. */
export function firstStepRows<T>(rows: T[]): T[] {
  return rows.length > firstScreenRows ? rows.slice(0, firstScreenRows) : rows;
}

/**
 * Whether the grid is given `result`'s first screen only (`firstStep`): a long result until
 * `markWhole` puts every row of it in the grid. Edits put them all there too, and it keeps them once
 * the edits are gone (dropping back to the first screen would move the view and close what it shows).
 */
export function useFirstStep<R extends { rows: readonly unknown[] }>(result: R, edited: boolean): { firstStep: boolean; markWhole: (whole: R) => void } {
  const [wholeResult, setWholeResult] = useState<R | null>(null);
  if (edited && wholeResult !== result) setWholeResult(result);
  return { firstStep: wholeResult !== result && !edited && result.rows.length > firstScreenRows, markWhole: setWholeResult };
}

// Idle time after the frame: other tasks that waited for it (input, a timer) go first.
const idleTimeoutMs = 200;

/**
 * Runs `callback` once the page is idle after the next frame (or, where the engine has no idle
 * callbacks, after the frame that follows it: the grid draws a new row set in tasks of its own, which
 * must not wait behind the callback); the answer cancels it.
 */
export function afterNextPaint(callback: () => void): () => void {
  let cancelLater = () => {};
  // A frame callback runs just before that frame is drawn; what it schedules runs after.
  const frame = requestAnimationFrame(() => {
    if (typeof window.requestIdleCallback === 'function') {
      const idle = window.requestIdleCallback(callback, { timeout: idleTimeoutMs });
      cancelLater = () => window.cancelIdleCallback(idle);
    } else {
      const second = requestAnimationFrame(() => {
        const timer = window.setTimeout(callback, 0);
        cancelLater = () => window.clearTimeout(timer);
      });
      cancelLater = () => cancelAnimationFrame(second);
    }
  });
  return () => {
    cancelAnimationFrame(frame);
    cancelLater();
  };
}
