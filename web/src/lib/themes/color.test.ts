// @vitest-environment jsdom
// Colour conversion for the code editor, including colours only the page's style engine can read.
import { describe, expect, it } from 'vitest';
import { editorSelectionColor, toHexColor } from './color';

describe('toHexColor', () => {
  it.each([
    ['#ABC', undefined, '#aabbcc'],
    ['  #AbC  ', undefined, '#aabbcc'],
    ['#6398FF', undefined, '#6398ff'],
    ['#6398ff80', undefined, '#6398ff80'],
    ['rgba(99, 152, 255, 0.14)', undefined, '#6398ff24'],
    ['rgba(0, 0, 0, 1)', undefined, '#000000'],
    ['red', undefined, '#ff0000'],
    ['hsl(120, 100%, 25%)', undefined, '#008000'],
    ['', '#123456', '#123456'],
    ['', 'not-a-colour', '#808080'],
    ['', undefined, '#808080'],
    // Colours the engine reads in another form than rgb() fall back.
    ['color-mix(in srgb, red 50%, blue)', '#ABCDEF', '#abcdef'],
    // A value the engine refuses must not come back as the inherited text colour.
    ['not-a-colour', '#ABCDEF', '#abcdef'],
    ['not-a-colour', 'rgba(1, 2, 3, 0.5)', '#808080'],
  ])('toHexColor(%j, %j) is %j', (value, fallback, expected) => {
    expect(toHexColor(value, fallback)).toBe(expected);
  });

  it('works again after the page dropped its probe element', () => {
    expect(toHexColor('blue')).toBe('#0000ff');
    document.body.replaceChildren();
    expect(toHexColor('lime')).toBe('#00ff00');
  });
});

describe('editorSelectionColor', () => {
  it.each([
    ['#6398ff', '#6398ff33'],
    ['#6398ff80', '#6398ff33'],
    ['rgba(189, 147, 249, 0.5)', '#bd93f933'],
    ['', '#6398ff33'],
  ])('editorSelectionColor(%j) is %j', (value, expected) => {
    expect(editorSelectionColor(value)).toBe(expected);
  });
});
