import { describe, expect, it } from 'vitest';
import { importRequestText } from './importRules';
import { toImportValue } from './csv';
import { addJsonSize, addJsonSizeBound, engineHoldsText } from './jsonSize';

const target = { connection_id: 'c1', database: 'main', schema: 'main', table: 'p' };
const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/** The longest text the engine makes, as engineHoldsText finds it. */
function longestText(): number {
  let held = 0;
  let refused = 2 ** 32;
  while (refused - held > 1) {
    const middle = Math.floor((held + refused) / 2);
    if (engineHoldsText(middle)) held = middle;
    else refused = middle;
  }
  return held;
}

describe('JSON text sizes', () => {
  it.each<[string, unknown]>([
    ['plain text', 'Ann Smith, 42'],
    ['quotes and backslashes', 'say "hi" \\ bye'],
    ['short and long control escapes', '\b\t\n\f\r\u0000\u0001\u001f\u007f'],
    ['two- and three-byte characters', 'é ß € 中'],
    ['a surrogate pair', '😀x'],
    ['lone surrogates', '\ud83d x \ude00'],
    ['the empty text', ''],
    ['numbers', 1.5e300],
    ['a negative zero', -0],
    ['not a number', Number.NaN],
    ['booleans', false],
    ['null', null],
    ['an object of texts', { name: 'Zoë', list: ['€', 1] }],
  ])('%s measure as the engine writes them, and bound from their length at least as large', (_case, value) => {
    const size = { characters: 0, bytes: 0 };
    addJsonSize(value, size);
    const text = JSON.stringify(value);
    expect(size).toEqual({ characters: text.length, bytes: utf8Length(text) });
    const bound = { characters: 0, bytes: 0 };
    addJsonSizeBound(value, bound);
    expect(bound.characters).toBeGreaterThanOrEqual(size.characters);
    expect(bound.bytes).toBeGreaterThanOrEqual(size.bytes);
  });

  it('finds the longest text the engine makes without making it', () => {
    const longest = longestText();
    expect(longest).toBeGreaterThanOrEqual(2 ** 28);
    expect(() => ' '.repeat(longest + 1)).toThrow(RangeError);
  });
});

describe('the size of the import request', () => {
  const mapAll = (headers: string[]) => new Map(headers.map((header) => [header, header]));
  const unlimited = { bodyBytes: Number.POSITIVE_INFINITY, holdsText: () => true };

  it.each<[string, typeof target, string[], unknown[][], Map<string, string>]>([
    ['rows shorter and longer than the header', target, ['a', 'b', 'c'], [['1'], [], ['x', 'y', 'z', 'extra']], mapAll(['a', 'b', 'c'])],
    [
      'escapes and characters of every width',
      target,
      ['a', 'b', 'c', 'd', 'e'],
      [['say "hi" \\', '\u0001\n', 'Zoë €', '😀', '\ud800']],
      mapAll(['a', 'b', 'c', 'd', 'e']),
    ],
    ['texts sent as null', target, ['a', 'b', 'c', 'd'], [['', 'NULL', 'null ', 'x']], mapAll(['a', 'b', 'c', 'd'])],
    /* eslint-disable no-loss-of-precision -- a workbook number beyond 2^53, sent as the double it reads as */
    [
      'workbook numbers and booleans',
      target,
      ['a', 'b', 'c', 'd'],
      [
        [1.5, true, false, -0],
        [12345678901234567890, null, 0, 1e-7],
      ],
      mapAll(['a', 'b', 'c', 'd']),
    ],
    /* eslint-enable no-loss-of-precision */
    [
      'a skipped column between mapped ones',
      target,
      ['a', 'skipped', 'b'],
      [['1', 'dropped', '2'], ['3']],
      new Map([
        ['a', 'a'],
        ['skipped', ''],
        ['b', 'b'],
      ]),
    ],
    ['names beyond ASCII', { ...target, table: 'tåble', schema: 'sché"ma' }, ['ñame'], [['ü']], mapAll(['ñame'])],
  ])(
    '%s: sent as the engine writes the request, up to its exact size, refused one character or byte under it',
    async (_case, where, headers, rows, mapping) => {
      const sent = await importRequestText(where, headers, rows, mapping, unlimited);
      if (typeof sent === 'string') throw new Error(sent);
      const pairs = headers.flatMap((header, index) => (mapping.get(header) ? [[index, mapping.get(header)!] as const] : []));
      const request = { ...where, columns: pairs.map(([, column]) => column), rows: rows.map((row) => pairs.map(([index]) => toImportValue(row[index]))) };
      const text = JSON.stringify({ request });
      expect(new TextDecoder().decode(sent)).toBe(text);
      const bytes = sent.length;
      expect(bytes).toBe(utf8Length(text));
      expect(await importRequestText(where, headers, rows, mapping, { bodyBytes: bytes, holdsText: (length: number) => length <= text.length })).toEqual(sent);
      expect(await importRequestText(where, headers, rows, mapping, { bodyBytes: bytes - 1, holdsText: () => true })).toMatch(
        /MB, more than the .* MB one import can carry\./,
      );
      expect(await importRequestText(where, headers, rows, mapping, { bodyBytes: bytes, holdsText: (length: number) => length < text.length })).toContain(
        `its rows take ${text.length.toLocaleString()} characters, more than the page can hold in one text.`,
      );
    },
  );

  it('writes the rows of many pieces as one text', async () => {
    const headers = ['a', 'b'];
    const rows = Array.from({ length: 50_000 }, (_, n) => [`"${n}"`, n % 3 === 0 ? 'null' : `é${n}`]);
    const sent = await importRequestText(target, headers, rows, mapAll(headers), unlimited);
    if (typeof sent === 'string') throw new Error(sent);
    const request = { ...target, columns: headers, rows: rows.map((row) => row.map(toImportValue)) };
    expect(new TextDecoder().decode(sent)).toBe(JSON.stringify({ request }));
  });

  // Twenty columns, then millions of rows of one value or none: a file of a few megabytes. Counting
  // millions of rows takes seconds, more on a busy machine than the default five allow.
  const millionsOfRowsMs = 60_000;
  const wide = Array.from({ length: 20 }, (_, i) => `c${i}`);
  const ragged = async (count: number, row: string[]) => {
    const sent = await importRequestText(target, wide, new Array(count).fill(row), mapAll(wide));
    return typeof sent === 'string' ? sent : 'sent';
  };

  it(
    'refuses short rows that the header widens past what the engine makes',
    async () => {
      expect(await ragged(6_000_000, ['1'])).toBe(
        'The file is too large to import: written out, its rows take 606,000,211 characters, more than the page can hold in one text. Nothing was imported; map fewer columns or split the file.',
      );
    },
    millionsOfRowsMs,
  );

  it(
    'refuses a request larger than the backend takes',
    async () => {
      expect(await ragged(7_000_000, [])).toBe(
        'The file is too large to import: written out, its rows take 680.9 MB, more than the 616 MB one import can carry. Nothing was imported; map fewer columns or split the file.',
      );
    },
    millionsOfRowsMs,
  );
});
