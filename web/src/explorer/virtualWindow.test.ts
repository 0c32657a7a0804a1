// The window arithmetic of long children lists: which items a visible band mounts, the extra rows
// kept for the focused item, and the spacers standing for the rest.
import { describe, expect, it } from 'vitest';
import { itemStarts, listSegments, mountedRanges, visibleWindow, type IndexRange } from './virtualWindow';

const rows = (count: number, height = 37) => itemStarts(Array.from({ length: count }, () => height));

describe('itemStarts', () => {
  it('gives each item its start and the whole height last', () => {
    expect(itemStarts([37, 37, 50])).toEqual([0, 37, 74, 124]);
    expect(itemStarts([])).toEqual([0]);
  });
});

describe('visibleWindow (600 px overscan each way)', () => {
  it.each<[string, number[], number, number, IndexRange]>([
    ['at the top: from 0 to the first start beyond 700 + 600', rows(1000), 0, 700, { start: 0, end: 36 }],
    ['scrolled 100 rows: one before the first start beyond 3100', rows(1000), 3700, 4400, { start: 83, end: 136 }],
    ['past the end: the last item only', rows(1000), 40000, 40700, { start: 999, end: 1000 }],
    ['list far below the band: nothing', rows(1000), -5000, -4300, { start: 0, end: 0 }],
    ['a short list: all of it', rows(5), 0, 700, { start: 0, end: 5 }],
    ['an empty list', rows(0), 0, 700, { start: 0, end: 0 }],
    ['measured heights move the starts', itemStarts([37, 400, 400, 400, 37, 37]), 0, 0, { start: 0, end: 3 }],
  ])('%s', (_case, starts, top, bottom, expected) => {
    expect(visibleWindow(starts, top, bottom)).toEqual(expected);
  });
});

describe('mountedRanges', () => {
  const window = { start: 0, end: 17 };
  it.each<[string, IndexRange, number, number, IndexRange[]]>([
    ['no focused item in the list', window, -1, 1000, [{ start: 0, end: 17 }]],
    ['a focused item well inside adds nothing', window, 8, 1000, [{ start: 0, end: 17 }]],
    [
      'a focused item far below adds it and its neighbours',
      window,
      500,
      1000,
      [
        { start: 0, end: 17 },
        { start: 499, end: 502 },
      ],
    ],
    ["the window's last items are not well inside: merged", window, 15, 1000, [{ start: 0, end: 17 }]],
    ['just past the window: overlapping, merged', window, 17, 1000, [{ start: 0, end: 19 }]],
    ['touching ranges merge', window, 18, 1000, [{ start: 0, end: 20 }]],
    [
      'one item apart: two ranges',
      window,
      19,
      1000,
      [
        { start: 0, end: 17 },
        { start: 18, end: 21 },
      ],
    ],
    [
      'above the window',
      { start: 400, end: 450 },
      3,
      1000,
      [
        { start: 2, end: 5 },
        { start: 400, end: 450 },
      ],
    ],
    [
      'the last item: cut at the end',
      window,
      999,
      1000,
      [
        { start: 0, end: 17 },
        { start: 998, end: 1000 },
      ],
    ],
    ["the window's first item: cut at 0", { start: 0, end: 17 }, 0, 1000, [{ start: 0, end: 17 }]],
    ['a window placed for a longer list is cut', { start: 0, end: 40 }, -1, 12, [{ start: 0, end: 12 }]],
    ['an empty window still mounts the focused item', { start: 0, end: 0 }, 700, 1000, [{ start: 699, end: 702 }]],
  ])('%s', (_case, shown, focused, count, expected) => {
    expect(mountedRanges(shown, focused, count)).toEqual(expected);
  });
});

describe('listSegments', () => {
  it('puts spacers of the hidden heights less 1 px around and between the mounted rows', () => {
    expect(
      listSegments(
        [
          { start: 0, end: 17 },
          { start: 499, end: 502 },
        ],
        rows(1000),
      ),
    ).toEqual([
      { kind: 'rows', start: 0, end: 17 },
      { kind: 'gap', start: 17, end: 499, height: 482 * 37 - 1 },
      { kind: 'rows', start: 499, end: 502 },
      { kind: 'gap', start: 502, end: 1000, height: 498 * 37 - 1 },
    ]);
  });

  it.each<[string, IndexRange[], number]>([
    ['nothing mounted', [], 10],
    ['the middle mounted', [{ start: 3, end: 5 }], 10],
    ['everything mounted', [{ start: 0, end: 10 }], 10],
    [
      'two ranges',
      [
        { start: 0, end: 2 },
        { start: 6, end: 8 },
      ],
      10,
    ],
  ])('covers every item exactly once: %s', (_case, ranges, count) => {
    const covered = listSegments(ranges, rows(count)).flatMap((segment) =>
      Array.from({ length: segment.end - segment.start }, (_, offset) => segment.start + offset),
    );
    expect(covered).toEqual(Array.from({ length: count }, (_, index) => index));
  });
});
