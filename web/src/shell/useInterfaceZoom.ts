// The root's zoom: the start percentage applied as stored, then every change rounded, clamped,
// stored and applied, with the zoom indicator shown until 1.5 s after the last change.
// Invariant: `zoom` and the zoom applied to the page are the same number at all times.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { applyZoom, clampZoom, readStoredZoom, startZoomCompensation, storeZoom } from '../lib/zoom';

const indicatorShownMs = 1500;

export interface InterfaceZoom {
  zoom: number;
  /** Sets the percentage, or derives it from the current one. */
  setZoom: (percent: number | ((current: number) => number)) => void;
  indicatorVisible: boolean;
}

export function useInterfaceZoom(): InterfaceZoom {
  const [zoom, setZoomState] = useState(readStoredZoom);
  const [indicatorVisible, setIndicatorVisible] = useState(false);
  // Key and wheel handlers live for the whole page and read the zoom from here, not from a render.
  const zoomRef = useRef(zoom);
  const hideTimer = useRef<number | undefined>(undefined);

  useLayoutEffect(() => {
    startZoomCompensation();
    applyZoom(zoomRef.current);
  }, []);

  useEffect(() => () => window.clearTimeout(hideTimer.current), []);

  const setZoom = useCallback((percent: number | ((current: number) => number)) => {
    const next = clampZoom(typeof percent === 'function' ? percent(zoomRef.current) : percent);
    zoomRef.current = next;
    setZoomState(next);
    storeZoom(next);
    applyZoom(next);
    setIndicatorVisible(true);
    window.clearTimeout(hideTimer.current);
    hideTimer.current = window.setTimeout(() => setIndicatorVisible(false), indicatorShownMs);
  }, []);

  return { zoom, setZoom, indicatorVisible };
}
