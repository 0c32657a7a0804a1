import { describe, expect, it } from 'vitest';
import {
  autoMap,
  CsvScanner,
  detectDelimiter,
  duplicateTargets,
  parseCsv,
  parseCsvInPieces,
  readFilePieces,
  toImportValue,
  unbalancedQuoteMessage,
  uniqueHeaders,
} from './csv';
import { importRequestText, nothingMappedText, sizeRefusal, csvImportLimitBytes, excelImportLimitBytes, errorCellsWarning } from './importRules';

/** The request the import call would carry, read back from its text; a refusal as it is. */
async function sentRequest(...args: Parameters<typeof importRequestText>): Promise<unknown> {
  const text = await importRequestText(...args);
  return typeof text === 'string' ? text : JSON.parse(new TextDecoder().decode(text)).request;
}

describe('parseCsv', () => {
  it.each<[string, string, string, string[][]]>([
    [
      'a BOM, CRLF and a quoted delimiter, doubled quote and line break',
      '\uFEFFid,note\r\n1,"a,b ""q""\r\nnext"\r\n2,plain\r\n',
      ',',
      [
        ['id', 'note'],
        ['1', 'a,b "q"\r\nnext'],
        ['2', 'plain'],
      ],
    ],
    [
      'trimmed unquoted fields, quoted spaces kept',
      ' a ; b ;c \n" x ";y;z',
      ';',
      [
        ['a', 'b', 'c'],
        [' x ', 'y', 'z'],
      ],
    ],
    ['blank lines skipped, an empty quoted line kept', 'a\n\n   \n""\nb', ',', [['a'], [''], ['b']]],
    ['text after a closing quote, blanks dropped', '"ab" c,d', ',', [['abc', 'd']]],
    ['spaces before an opening quote discarded', '  "x",y', ',', [['x', 'y']]],
    ['a lone CR ends a row', 'a\rb', ',', [['a'], ['b']]],
    ['rows keep their own lengths', 'a,b,c\n1\n', ',', [['a', 'b', 'c'], ['1']]],
    ['empty text', '', ',', []],
  ])('%s', (_case, text, delimiter, rows) => {
    expect(parseCsv(text, delimiter as ',')).toEqual(rows);
  });

  it('refuses a text that ends inside quotes, under any delimiter', () => {
    expect(() => parseCsv('a\n"b\n', ',')).toThrow(unbalancedQuoteMessage);
    expect(() => parseCsv('a\n"b\n', ';')).toThrow(unbalancedQuoteMessage);
    expect(unbalancedQuoteMessage).toBe('The file ends inside a quoted field (unbalanced ").');
  });

  it('gives the same rows whatever the pieces, breaks and quotes split across them', () => {
    const text = '\uFEFFa,"b""c"\r\n"x\r\ny",z\r\n""\r\n';
    const whole = parseCsv(text);
    for (let cut = 1; cut < text.length; cut += 1) {
      const scanner = new CsvScanner(',');
      scanner.feed(text.slice(0, cut));
      scanner.feed(text.slice(cut));
      expect(scanner.finish()).toEqual(whole);
    }
  });

  it('parses the pieces of a file to the rows of its whole text', async () => {
    const text = Array.from({ length: 20_000 }, (_, i) => `${i},"v\r\n""${i}"""`).join('\r\n');
    for (const cut of [4093, 300_001]) {
      const pieces = Array.from({ length: Math.ceil(text.length / cut) }, (_, i) => text.slice(i * cut, (i + 1) * cut));
      expect(await parseCsvInPieces(pieces, ',')).toEqual(parseCsv(text));
    }
  });
});

describe('detectDelimiter', () => {
  it.each([
    ['a;b;c,d\n1,2', ';'],
    ['a,b;c', ','],
    ['abc', ','],
    ['"a;b;c",d\n', ','],
    ['a\tb\tc', '\t'],
    ['"x"";"";|"|b|c\n;;;;', '|'],
  ])('%j → %j', (text, delimiter) => {
    expect(detectDelimiter(text)).toBe(delimiter);
    // The same text in two pieces cut anywhere, a doubled quote split between them included.
    for (let cut = 0; cut <= text.length; cut += 1) expect(detectDelimiter([text.slice(0, cut), text.slice(cut)])).toBe(delimiter);
  });
});

const target = { connection_id: 'c1', database: 'main', schema: 'main', table: 'p' };

describe('headers and mapping', () => {
  it('names blanks by position and repeats with suffixes, ignoring case', () => {
    expect(uniqueHeaders(['id', 'ID', '', 'id'])).toEqual(['id', 'ID_2', 'column_3', 'id_3']);
  });

  it('maps by name ignoring case and finds duplicated targets', () => {
    expect(autoMap(['ID', 'other'], ['id', 'name'])).toEqual(
      new Map([
        ['ID', 'id'],
        ['other', ''],
      ]),
    );
    expect(duplicateTargets(new Map(Object.entries({ a: 'x', b: 'x', c: '', d: 'y' })), ['a', 'b', 'c', 'd'])).toEqual(['x']);
  });

  it('treats headers that name object members like any other name', async () => {
    const headers = ['id', '__proto__', 'constructor', 'toString', 'hasOwnProperty', 'name'];
    const mapping = autoMap(headers, ['id', 'name', 'toString']);
    expect(headers.map((header) => mapping.get(header))).toEqual(['id', '', '', 'toString', '', 'name']);
    expect(duplicateTargets(mapping, headers)).toEqual([]);
    expect(await sentRequest(target, headers, [['1', 'p', 'c', 't', 'h', 'Ann']], mapping)).toEqual({
      ...target,
      columns: ['id', 'toString', 'name'],
      rows: [['1', 't', 'Ann']],
    });
    const clashing = new Map([
      ['__proto__', 'toString'],
      ['constructor', 'toString'],
      ['toString', ''],
    ]);
    expect(duplicateTargets(clashing, ['__proto__', 'constructor', 'toString'])).toEqual(['toString']);
  });

  it('sends null for missing, empty and the word null; the rest unchanged', async () => {
    expect(['', 'NULL', 'Null', null, undefined, 'null ', 0, false].map(toImportValue)).toEqual([null, null, null, null, null, 'null ', 0, false]);
    expect(await sentRequest(target, ['a', 'b', 'c'], [['1', 'null', 'x'], ['2']], new Map(Object.entries({ a: 'id', b: '', c: 'name' })))).toEqual({
      ...target,
      columns: ['id', 'name'],
      rows: [
        ['1', 'x'],
        ['2', null],
      ],
    });
    expect(await sentRequest(target, ['a'], [['1']], new Map([['a', '']]))).toBe(nothingMappedText);
  });
});

describe('limits and warnings', () => {
  it('accepts exactly the limit and refuses one byte more', () => {
    expect(sizeRefusal('csv', csvImportLimitBytes)).toBeNull();
    expect(sizeRefusal('csv', csvImportLimitBytes + 1)).toBe('File is too large (100.0 MB). CSV imports are limited to 100 MB.');
    expect(sizeRefusal('xlsx', excelImportLimitBytes)).toBeNull();
    expect(sizeRefusal('xlsx', excelImportLimitBytes + 1)).toBe(
      'File is too large (25.0 MB). Excel imports are limited to 25 MB; save the sheet as CSV (up to 100 MB) or split the workbook.',
    );
  });

  it('names at most five error cells', () => {
    expect(errorCellsWarning(1, ['B2'])).toBe('1 cell contains an Excel error and will be imported as NULL: B2');
    expect(errorCellsWarning(7, ['A1', 'A2', 'A3', 'A4', 'A5', 'A6', 'A7'])).toBe(
      '7 cells contain an Excel error and will be imported as NULL: A1, A2, A3, A4, A5, …',
    );
  });
});

describe('readFilePieces', () => {
  it('decodes across pieces, a character split between them included, and drops the BOM', async () => {
    const text = `\uFEFF${'é'.repeat(3 << 20)}€,x`;
    const pieces = await readFilePieces(new Blob([text]));
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.join('')).toBe(text.slice(1));
  });
});
