// The cutting of long names and the sharing of a column row between its name and its type.
import { describe, expect, it } from 'vitest';
import { ellipsize, shareRow } from './textFit';

// Every character 10 units wide, the ellipsis too.
const measure = (text: string) => Array.from(text).length * 10;

describe('fitting names', () => {
  it.each([
    ['fits whole', 'orders', 60, 'orders'],
    ['cut with an ellipsis', 'customer_addresses', 60, 'custo…'],
    ['only the ellipsis left', 'orders', 15, '…'],
    ['cut between characters, not inside one', '😀😀😀😀', 30, '😀😀…'],
  ])('%s', (_label, text, room, fitted) => {
    expect(ellipsize(text, room, measure)).toBe(fitted);
    expect(measure(ellipsize(text, room, measure))).toBeLessThanOrEqual(Math.max(room, 10));
  });

  it.each([
    ['both fit', 50, 60, { name: 50, type: 60 }],
    ['a short type keeps its width', 300, 60, { name: 136, type: 60 }],
    ['a short name keeps its width', 50, 300, { name: 50, type: 146 }],
    ['two long texts get half each', 300, 300, { name: 98, type: 98 }],
  ])('a row where %s', (_label, name, type, shared) => {
    expect(shareRow(name, type, 196)).toEqual(shared);
  });
});
