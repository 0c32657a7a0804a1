// Fitting the diagram's names into their boxes: a text too wide for its room is cut at a character
// and ends in "…", and a column row shares its room between the column's name and its type.
// Invariant: a fitted text is never wider than its room, as the given measure reckons widths.

/** The width a text takes on the page, in diagram units. */
export type Measure = (text: string) => number;

const ellipsis = '…';

/** The text whole when it fits in `room`, else its longest beginning that fits with "…" after it. */
export function ellipsize(text: string, room: number, measure: Measure): string {
  if (measure(text) <= room) return text;
  const characters = Array.from(text);
  let fits = 0;
  let over = characters.length;
  while (over - fits > 1) {
    const middle = Math.floor((fits + over) / 2);
    if (measure(characters.slice(0, middle).join('') + ellipsis) <= room) fits = middle;
    else over = middle;
  }
  return fits === 0 ? ellipsis : characters.slice(0, fits).join('') + ellipsis;
}

/**
 * The room of a row's name and of its type, which together get `room`: each keeps its width while
 * both fit; otherwise the shorter keeps its width when it needs at most half, and the longer gets
 * the rest (two long texts get half each).
 */
export function shareRow(nameWidth: number, typeWidth: number, room: number): { name: number; type: number } {
  if (nameWidth + typeWidth <= room) return { name: nameWidth, type: typeWidth };
  const type = Math.min(typeWidth, Math.max(room / 2, room - nameWidth));
  return { name: room - type, type };
}
