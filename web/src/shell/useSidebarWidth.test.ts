// The sidebar's limits and its stored width, as pure functions; the drag and the window's resize
// are checked in the built page (tests/browser/appRoot.test.ts).
import { describe, expect, it } from 'vitest';
import { clampSidebarWidth, parseSidebarWidth, sidebarMaxWidth } from './useSidebarWidth';

describe('sidebar limits', () => {
  it.each([
    // window width, drag position, width
    [1000, 50, 200],
    [900, 800, 580],
    [900, 580, 580],
    [900, 581, 580],
    [1000, 199, 200],
    [1000, 420, 420],
    [520, 300, 200],
    [480, 300, 200],
    [0, -40, 200],
    // A window of 900 pixels at 110 % zoom is 818.18 page pixels wide.
    [900 / 1.1, 800 / 1.1, 498],
    [900 / 1.1, 400.4, 400],
  ])('in a window %i wide a drag to %i gives %i', (windowWidth, x, expected) => {
    expect(clampSidebarWidth(x, windowWidth)).toBe(expected);
  });

  it.each([
    [1400, 1080],
    [521, 201],
    [520, 200],
    [300, 200],
    [900 / 1.1, 498],
  ])('in a window %i wide the sidebar is at most %i', (windowWidth, expected) => {
    expect(sidebarMaxWidth(windowWidth)).toBe(expected);
  });
});

describe('stored width', () => {
  it.each([
    [null, 270],
    ['', 270],
    ['abc', 270],
    ['320', 320],
    ['320px', 320],
    ['150', 150],
    ['5000', 5000],
  ])('%j reads as %i', (stored, expected) => {
    expect(parseSidebarWidth(stored)).toBe(expected);
  });
});
