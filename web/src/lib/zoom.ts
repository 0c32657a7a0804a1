// The page's own zoom as seen by code that places floating elements at mouse coordinates.
// Invariant: the zoom lives as a percentage in the zoom target's zoom style; readers never cache it.

const isChromium = typeof navigator !== 'undefined' && /Chrome|Edg/.test(navigator.userAgent);

function zoomTarget(): HTMLElement {
  return isChromium ? document.body : document.documentElement;
}

/** The applied zoom as a factor (1 for 100 %); 1 when the style holds nothing usable. */
export function getZoomFactor(): number {
  const zoom = zoomTarget().style.getPropertyValue('zoom') || '100';
  const factor = parseFloat(zoom) / 100;
  return Number.isFinite(factor) && factor > 0 ? factor : 1;
}
