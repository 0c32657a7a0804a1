// The split between the console's editor and its results, moved by dragging the handle between
// them. Entry points: `useEditorSplit`, `draggedEditorHeight`. Invariant: the editor's share stays
// within 15..85 % of the console, and the page's cursor and text selection come back when the
// drag ends, also when the console goes away in the middle of one.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from 'react';
import { getZoomFactor, layoutPixelsPerRectPixel } from '../lib/zoom';

export const initialEditorHeight = 45;
export const minEditorHeight = 15;
export const maxEditorHeight = 85;

export interface DragStart {
  y: number;
  percent: number;
  /** The console's height in layout pixels. */
  height: number;
  zoom: number;
}

/** The editor's share after the pointer moved from the drag's start to `y` (pointer pixels). */
export function draggedEditorHeight(start: DragStart, y: number): number {
  const moved = (y - start.y) / start.zoom;
  const percent = start.percent + (moved / start.height) * 100;
  return Math.min(maxEditorHeight, Math.max(minEditorHeight, percent));
}

export interface EditorSplit {
  editorHeight: number;
  dragging: boolean;
  startDrag: (event: ReactMouseEvent) => void;
}

export function useEditorSplit(consoleRoot: RefObject<HTMLElement>, onDragEnd: () => void): EditorSplit {
  const [editorHeight, setEditorHeight] = useState(initialEditorHeight);
  const [dragging, setDragging] = useState(false);
  const current = useRef(editorHeight);
  current.current = editorHeight;
  const endDrag = useRef<(() => void) | null>(null);
  const latestOnDragEnd = useRef(onDragEnd);
  latestOnDragEnd.current = onDragEnd;

  const startDrag = useCallback(
    (event: ReactMouseEvent) => {
      const root = consoleRoot.current;
      if (!root || event.button !== 0) return;
      event.preventDefault();
      // The pointer moves in window pixels, which the zoom divides into layout pixels; the box's
      // height is brought to layout pixels too, whatever unit this engine reports it in.
      const height = root.getBoundingClientRect().height * layoutPixelsPerRectPixel();
      const start: DragStart = { y: event.clientY, percent: current.current, height, zoom: getZoomFactor() };
      if (!(start.height > 0)) return;
      const style = document.body.style;
      const saved = { cursor: style.cursor, userSelect: style.userSelect };
      style.cursor = 'row-resize';
      style.userSelect = 'none';
      setDragging(true);
      const onMove = (move: MouseEvent) => setEditorHeight(draggedEditorHeight(start, move.clientY));
      const finish = () => {
        document.removeEventListener('mousemove', onMove);
        document.removeEventListener('mouseup', finish);
        style.cursor = saved.cursor;
        style.userSelect = saved.userSelect;
        endDrag.current = null;
        setDragging(false);
        latestOnDragEnd.current();
      };
      document.addEventListener('mousemove', onMove);
      document.addEventListener('mouseup', finish);
      endDrag.current = finish;
    },
    [consoleRoot],
  );

  useEffect(() => () => endDrag.current?.(), []);

  return { editorHeight, dragging, startDrag };
}
