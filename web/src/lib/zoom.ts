// The interface's own zoom: the page scales its content (CSS zoom on one target element) instead of
// the web view zooming, and keeps the percentage in local storage. Invariant: the zoom style and
// --app-zoom on the zoom target always change together, since getZoomFactor reads the one and the
// zoom-compensated style sheet the other.

export const zoomStorageKey = 'morvex-zoom';
export const minZoom = 50;
export const maxZoom = 200;
export const zoomStep = 10;

/** 100 in a Windows web view, 110 elsewhere (and without a navigator). */
export function defaultZoom(): number {
  if (typeof navigator === 'undefined') return 110;
  const onWindows = /windows/i.test(navigator.userAgent ?? '') || (navigator.platform ?? '').startsWith('Win');
  return onWindows ? 100 : 110;
}

export const isChromium: boolean = typeof navigator !== 'undefined' && /Chrome|Edg/.test(navigator.userAgent ?? '');

/**
 * The element that carries the zoom: the body in Chromium, whose viewport units the style sheet then
 * corrects (`zoom-compensated`), the root element in other engines.
 */
export function zoomTarget(): HTMLElement {
  return isChromium ? document.body : document.documentElement;
}

/** Rounds to a whole percentage within 50 .. 200. */
export function clampZoom(percent: number): number {
  return Math.min(maxZoom, Math.max(minZoom, Math.round(percent)));
}

/**
 * The stored percentage, else the default. Only setZoom writes the key, always a whole percentage in
 * range; anything else was damaged outside the page, and a zoom of 0 %, a negative one or 10,000 %
 * would leave the interface unusable, so such text is brought back into range (or to the default).
 */
export function readStoredZoom(): number {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(zoomStorageKey);
  } catch {
    // Storage refused: start at the default.
  }
  const decimal = stored !== null && /^\s*\d+(\.\d+)?\s*$/.test(stored);
  const percent = decimal ? Number(stored) : Number.NaN;
  return Number.isFinite(percent) && percent > 0 ? clampZoom(percent) : defaultZoom();
}

export function storeZoom(percent: number): void {
  try {
    localStorage.setItem(zoomStorageKey, String(percent));
  } catch {
    // Storage refused: the zoom still applies for this session.
  }
}

export function applyZoom(percent: number): void {
  const target = zoomTarget();
  target.style.setProperty('zoom', `${percent}%`);
  target.style.setProperty('--app-zoom', String(percent / 100));
}

/**
 * The applied zoom as a factor (1 at 100 %). Views divide mouse coordinates and the window's inner
 * size by it wherever they place floating elements.
 */
export function getZoomFactor(): number {
  const zoom = zoomTarget().style.getPropertyValue('zoom').trim() || '100';
  const factor = Number.parseFloat(zoom) / 100;
  return Number.isFinite(factor) && factor > 0 ? factor : 1;
}

/**
 * The page's own pixels in one pixel of a getBoundingClientRect answer, for placing an element at
 * another one's rectangle. Engines differ here: Chromium's standard zoom reports zoomed content in
 * window pixels (this is then 1 / zoom), WebKit's zoom of the root element already in the page's
 * own pixels (this is then 1). The zoom target spans the window, so its own width tells them apart.
 */
export function layoutPixelsPerRectPixel(): number {
  const zoom = getZoomFactor();
  const reportedWidth = zoomTarget().getBoundingClientRect().width;
  if (!(reportedWidth > 0 && window.innerWidth > 0)) return 1 / zoom;
  return window.innerWidth / zoom / reportedWidth;
}

/** Marks the body so the style sheet corrects the --vh/--vw units for the zoom. */
export function startZoomCompensation(): void {
  if (isChromium) document.body.classList.add('zoom-compensated');
}

/** A change of zoom, as the new percentage from the current one (before clamping). */
export type ZoomChange = (current: number) => number;

const zoomIn: ZoomChange = (current) => current + zoomStep;
const zoomOut: ZoomChange = (current) => current - zoomStep;

/** The change a key press asks for, or null when it is not a zoom key. Only Ctrl counts. */
export function zoomChangeForKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey'>): ZoomChange | null {
  if (!event.ctrlKey) return null;
  switch (event.key) {
    case '=':
    case '+':
      return zoomIn;
    case '-':
      return zoomOut;
    case '0':
      return defaultZoom;
    default:
      return null;
  }
}

/** The change a Ctrl+wheel movement asks for: down the wheel zooms out, any other movement in. */
export function zoomChangeForWheel(event: Pick<WheelEvent, 'deltaY'>): ZoomChange {
  return event.deltaY > 0 ? zoomOut : zoomIn;
}
