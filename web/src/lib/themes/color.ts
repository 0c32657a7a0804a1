// Turns any CSS colour the themes use into the "#rrggbb" or "#rrggbbaa" form the code editor needs.
// Invariant: always returns a 7- or 9-character lower-case hex colour; colours the page cannot read
// become the fallback (or grey), never an error.

const neutralGrey = '#808080';
const hexLong = /^#(?:[0-9a-f]{6}|[0-9a-f]{8})$/i;
const hexShort = /^#[0-9a-f]{3}$/i;
const computedRgb = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/;

let probe: HTMLElement | null = null;

/** A hidden element whose computed text colour resolves named colours, rgb(), color-mix() and the like. */
function colorProbe(): HTMLElement {
  if (!probe) {
    probe = document.createElement('span');
    Object.assign(probe.style, {
      position: 'absolute',
      left: '-9999px',
      top: '-9999px',
      visibility: 'hidden',
      pointerEvents: 'none',
    });
  }
  if (!probe.isConnected) document.body.appendChild(probe);
  return probe;
}

function hexByte(value: number): string {
  return Math.min(255, Math.max(0, Math.round(value)))
    .toString(16)
    .padStart(2, '0');
}

export function toHexColor(value: string, fallback = neutralGrey): string {
  const text = value.trim();
  if (text === '') return hexLong.test(fallback) ? fallback : neutralGrey;
  if (hexShort.test(text)) {
    return `#${[...text.slice(1)].map((digit) => digit + digit).join('')}`.toLowerCase();
  }
  if (hexLong.test(text)) return text.toLowerCase();

  const element = colorProbe();
  element.style.color = '';
  element.style.color = text;
  // A value the page refuses leaves the probe's colour unset, and the computed colour would then be
  // the inherited text colour, not this value's.
  const accepted = element.style.color !== '';
  const match = accepted ? computedRgb.exec(getComputedStyle(element).color.trim()) : null;
  if (!match) return hexLong.test(fallback) ? fallback.toLowerCase() : neutralGrey;
  const [red, green, blue] = match.slice(1, 4).map(Number);
  const alpha = match[4] === undefined ? 255 : Math.round(Number(match[4]) * 255);
  const rgb = `#${hexByte(red)}${hexByte(green)}${hexByte(blue)}`;
  return alpha >= 255 ? rgb : rgb + hexByte(alpha);
}

/** The colour as a faint editor selection: its opaque form at alpha 0x33. */
export function editorSelectionColor(value: string, fallback = '#6398ff'): string {
  return `${toHexColor(value, fallback).slice(0, 7)}33`;
}
