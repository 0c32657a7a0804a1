// The organizer list's scrolling while a drag hovers near one of its edges.

const edgeZone = 40;

/** Pixels per frame (negative upwards) for a pointer at `y` over a list spanning `top`..`bottom`; 0 outside the zones. */
export function autoScrollStep(y: number, top: number, bottom: number): number {
  const speed = (distance: number) => Math.max(2, 12 * Math.min(1, Math.max(0, 1 - distance / edgeZone)));
  if (y - top < edgeZone) return -speed(y - top);
  if (bottom - y < edgeZone) return speed(bottom - y);
  return 0;
}
