// The sidebar's width: read from local storage at start, dragged by the resize handle, shrunk when the
// window becomes too narrow for it. Widths are whole page pixels: mouse positions and the window's
// size are divided by the interface zoom first, so the handle stays under the pointer at any zoom.
// Invariant: a drag writes only the sidebar element's style and commits the width (state and storage)
// once, on release, so nothing re-renders while dragging; the width never grows by itself.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from 'react';
import { getZoomFactor } from '../lib/zoom';

const sidebarWidthStorageKey = 'morvex-sidebar-width';
const defaultSidebarWidth = 270;
const sidebarMinWidth = 200;
// What the main area keeps of the window, while the sidebar stays at least at its minimum.
const mainAreaReserve = 320;

/** The widest sidebar in a window `windowWidth` page pixels wide. */
export function sidebarMaxWidth(windowWidth: number): number {
  return Math.max(sidebarMinWidth, Math.floor(windowWidth - mainAreaReserve));
}

/** The width a drag to the horizontal position `x` gives, in a window `windowWidth` wide (page pixels). */
export function clampSidebarWidth(x: number, windowWidth: number): number {
  return Math.min(sidebarMaxWidth(windowWidth), Math.max(sidebarMinWidth, Math.round(x)));
}

/**
 * The stored text read as a decimal integer, else the default. It is used as stored, also below the
 * minimum: only the window's resize handling corrects it, and only when it is too wide.
 */
export function parseSidebarWidth(stored: string | null): number {
  const width = stored === null ? Number.NaN : Number.parseInt(stored, 10);
  return Number.isNaN(width) ? defaultSidebarWidth : width;
}

function readStoredSidebarWidth(): number {
  try {
    return parseSidebarWidth(localStorage.getItem(sidebarWidthStorageKey));
  } catch {
    return defaultSidebarWidth; // storage refused
  }
}

function storeSidebarWidth(width: number): void {
  try {
    localStorage.setItem(sidebarWidthStorageKey, String(width));
  } catch {
    // Storage refused: the width still holds for this session.
  }
}

const windowWidthInPagePixels = () => window.innerWidth / getZoomFactor();

export interface SidebarWidth {
  width: number;
  /** For the sidebar element, whose style a drag and a window resize write directly. */
  sidebarRef: RefObject<HTMLDivElement>;
  /** The resize handle's mouse-down handler. */
  startResize: (event: ReactMouseEvent<HTMLElement>) => void;
}

export function useSidebarWidth(): SidebarWidth {
  const [width, setWidth] = useState(readStoredSidebarWidth);
  const sidebarRef = useRef<HTMLDivElement>(null);
  // The window's handlers run outside rendering and read the committed width from here.
  const widthRef = useRef(width);

  const commit = useCallback((next: number) => {
    const sidebar = sidebarRef.current;
    if (sidebar) {
      sidebar.style.width = `${next}px`;
      sidebar.style.minWidth = `${next}px`;
    }
    widthRef.current = next;
    setWidth(next);
    storeSidebarWidth(next);
  }, []);

  useEffect(() => {
    const shrinkToWindow = () => {
      const limit = sidebarMaxWidth(windowWidthInPagePixels());
      if (widthRef.current > limit) commit(limit);
    };
    shrinkToWindow();
    window.addEventListener('resize', shrinkToWindow);
    return () => window.removeEventListener('resize', shrinkToWindow);
  }, [commit]);

  const startResize = useCallback(
    (event: ReactMouseEvent<HTMLElement>) => {
      event.preventDefault();
      const handle = event.currentTarget;
      const body = document.body.style;
      const before = { cursor: body.cursor, userSelect: body.userSelect };
      body.cursor = 'col-resize';
      body.userSelect = 'none';
      handle.classList.add('dragging');
      let dragged = widthRef.current;

      const onMove = (move: MouseEvent) => {
        dragged = clampSidebarWidth(move.clientX / getZoomFactor(), windowWidthInPagePixels());
        const sidebar = sidebarRef.current;
        if (!sidebar) return;
        sidebar.style.width = `${dragged}px`;
        sidebar.style.minWidth = `${dragged}px`;
      };
      const onUp = () => {
        body.cursor = before.cursor;
        body.userSelect = before.userSelect;
        handle.classList.remove('dragging');
        window.removeEventListener('mousemove', onMove);
        window.removeEventListener('mouseup', onUp);
        commit(dragged);
      };
      window.addEventListener('mousemove', onMove);
      window.addEventListener('mouseup', onUp);
    },
    [commit],
  );

  return { width, sidebarRef, startResize };
}
