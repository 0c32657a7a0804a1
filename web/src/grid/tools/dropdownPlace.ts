// Where a toolbar drop-down opens: fixed below its button and aligned to the button's right edge, so
// the toolbar's own scrolling box cannot clip it. Positions are divided by the interface zoom.
import { useLayoutEffect, useState, type RefObject } from 'react';
import { getZoomFactor } from '../../lib/zoom';

export interface DropdownPlace {
  top: number;
  right: number;
}

export function useDropdownPlace(button: RefObject<HTMLElement | null>, open: boolean): DropdownPlace | null {
  const [place, setPlace] = useState<DropdownPlace | null>(null);
  useLayoutEffect(() => {
    const target = button.current;
    if (!open || !target) {
      setPlace(null);
      return;
    }
    const zoom = getZoomFactor();
    const box = target.getBoundingClientRect();
    setPlace({ top: box.bottom / zoom + 4, right: Math.max(4, (window.innerWidth - box.right) / zoom) });
  }, [button, open]);
  return place;
}
