// @vitest-environment jsdom
// JSON tree drawing: scalars, the 120-character cut, texts holding JSON, and which levels start closed.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { CellValue } from '../../lib/records';
import { JsonTreeValue } from './JsonTreeValue';

afterEach(cleanup);

const drawn = (value: CellValue, depth = 1) => render(<JsonTreeValue value={value} depth={depth} />).container;

describe('JsonTreeValue scalars', () => {
  const long = 'x'.repeat(120);
  it.each<[string, CellValue, string, string]>([
    ['null', null, 'null', 'json-null'],
    ['a boolean', false, 'false', 'json-boolean'],
    ['a number', 12.5, '12.5', 'json-number'],
    ['a text', 'abc', '"abc"', 'json-string'],
    ['a text of 120 characters', long, `"${long}"`, 'json-string'],
    ['a text of 121 characters', `${long}y`, `"${long}…"`, 'json-string'],
    ['121 emoji, cut between characters', '😀'.repeat(121), `"${'😀'.repeat(120)}…"`, 'json-string'],
    ['a text holding a JSON number', '42', '"42"', 'json-string'],
    ['a text that only looks like an object', '{not json', '"{not json"', 'json-string'],
    ['markup', '<img src=x onerror=alert(1)>', '"<img src=x onerror=alert(1)>"', 'json-string'],
  ])('%s', (_case, value, text, className) => {
    const container = drawn(value);
    expect(container.textContent).toBe(text);
    expect(container.firstElementChild?.className).toBe(className);
    expect(container.querySelector('img')).toBeNull();
  });
});

describe('JsonTreeValue objects and arrays', () => {
  it('draws a text holding an object as a tree, not as a quoted text', () => {
    const container = drawn('{"name": "Ada", "tags": ["a", "b"], "none": null}');
    expect(container.querySelector('.json-string')?.textContent).toBe('"Ada"');
    expect([...container.querySelectorAll('.json-key')].map((key) => key.textContent)).toEqual(['"name"', '"tags"', '"none"']);
    expect(container.textContent).toBe('{"name": "Ada","tags": ["a","b"],"none": null}');
  });

  it.each<[string, string, string]>([
    ['an integer beyond 2^53', '{"big": 9007199254740993}', '{"big": 9007199254740993}'],
    ['exact decimals and exponents', '[1.50, 1e3, -0, 0.1]', '[1.50,1e3,-0,0.1]'],
    ['numbers beside escaped texts and words', '{"s": "a\\"b\\u00e9", "n": [true, null, -12.0E+2]}', '{"s": "a"bé","n": [true,null,-12.0E+2]}'],
    ['a key that names the prototype', '{"__proto__": 18446744073709551615}', '{"__proto__": 18446744073709551615}'],
  ])('shows %s of a JSON text as written', (_case, value, text) => {
    const container = drawn(value);
    expect(container.textContent).toBe(text);
  });

  it('indents elements by (depth + 1) × 18 pixels and the closing bracket by depth × 18', () => {
    const container = drawn([1], 2);
    const lines = [...container.querySelectorAll<HTMLElement>('.json-line')];
    expect(lines.map((line) => [line.textContent, line.style.paddingLeft])).toEqual([
      ['1', '54px'],
      [']', '36px'],
    ]);
  });

  it('opens the first two levels and collapses deeper ones to a hint that opens on a click', () => {
    const container = drawn({ level2: { level3: { a: 1, b: 2 }, list: [1, 2, 3] } });
    const hints = () => [...container.querySelectorAll('.json-collapsed')].map((hint) => hint.textContent);
    expect(hints()).toEqual(['2 keys}', '3 items]']);
    expect(screen.getAllByRole('button', { name: 'Expand' })).toHaveLength(2);

    fireEvent.click(container.querySelector('.json-collapsed')!);
    expect(hints()).toEqual(['3 items]']);
    expect(container.textContent).toContain('"a": 1,"b": 2');

    fireEvent.click(screen.getAllByRole('button', { name: 'Collapse' })[0]);
    expect(container.textContent).toBe('{1 keys}');
  });

  it.each<[CellValue, string]>([
    [[], '[]'],
    [{}, '{}'],
    ['[]', '[]'],
  ])('draws the empty %j without a toggle', (value, text) => {
    const container = drawn(value);
    expect(container.textContent).toBe(text);
    expect(container.querySelector('button')).toBeNull();
  });
});
