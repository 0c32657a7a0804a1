// Marks the filter words inside a text, ignoring case, for the JSON viewer's keys.
// Invariant: the text is only ever split into React text children, never parsed as markup, and the
// pieces joined again give the original text exactly.
import type { ReactNode } from 'react';

/** The filter text as the viewer uses it: lower-cased and split at white space. */
export function filterWords(filter: string): string[] {
  return filter
    .toLowerCase()
    .split(/\s+/)
    .filter((word) => word !== '');
}

// Lower-casing can change a text's length (İ becomes two code units), so every code unit of the
// lower-cased text remembers where its character starts and ends in the original.
function lowerWithOffsets(text: string): { lower: string; starts: number[]; ends: number[] } {
  let lower = '';
  const starts: number[] = [];
  const ends: number[] = [];
  let offset = 0;
  for (const char of text) {
    const lowered = char.toLowerCase();
    for (let unit = 0; unit < lowered.length; unit += 1) {
      starts.push(offset);
      ends.push(offset + char.length);
    }
    lower += lowered;
    offset += char.length;
  }
  return { lower, starts, ends };
}

/** The [start, end) ranges of the original text that hold one of the words, merged where they touch. */
export function highlightRanges(text: string, words: string[]): [number, number][] {
  const { lower, starts, ends } = lowerWithOffsets(text);
  const found: [number, number][] = [];
  for (const word of words) {
    for (let at = lower.indexOf(word); at !== -1 && word !== ''; at = lower.indexOf(word, at + 1)) {
      found.push([starts[at], ends[at + word.length - 1]]);
    }
  }
  found.sort((a, b) => a[0] - b[0]);
  const merged: [number, number][] = [];
  for (const range of found) {
    const last = merged[merged.length - 1];
    if (last && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
    else merged.push([...range]);
  }
  return merged;
}

export function highlightTerms(text: string, words: string[]): ReactNode[] {
  const nodes: ReactNode[] = [];
  let position = 0;
  for (const [start, end] of highlightRanges(text, words)) {
    if (start > position) nodes.push(text.slice(position, start));
    nodes.push(
      <mark key={start} className="json-highlight">
        {text.slice(start, end)}
      </mark>,
    );
    position = end;
  }
  if (position < text.length || nodes.length === 0) nodes.push(text.slice(position));
  return nodes;
}
