// CSV text into rows of fields, and the header and mapping rules of the import dialog.
// Invariant: a field keeps every character of a quoted value; only unquoted fields are trimmed, and
// rows are never padded or cut to the header's width.
import { givePageItsTurn } from './inSlices';

export const delimiterCandidates = [',', ';', '\t', '|'] as const;
export type Delimiter = (typeof delimiterCandidates)[number];

export const unbalancedQuoteMessage = 'The file ends inside a quoted field (unbalanced ").';

/**
 * The candidate that occurs most often on the first line outside quotes; earlier ones win ties. The
 * text may come as the pieces a file was read in: the line and its quotes run on across them.
 */
export function detectDelimiter(text: string | readonly string[]): Delimiter {
  const counts = new Map<string, number>();
  let inQuotes = false;
  // A quote inside quotes that ended a piece: doubled or closing, which the next piece decides.
  let quoteEndedPiece = false;
  scan: for (const piece of typeof text === 'string' ? [text] : text) {
    for (let i = 0; i < piece.length; i += 1) {
      const c = piece[i];
      if (quoteEndedPiece) {
        quoteEndedPiece = false;
        if (c === '"') continue;
        inQuotes = false;
      }
      if (c === '"') {
        if (inQuotes && i + 1 === piece.length) {
          quoteEndedPiece = true;
          continue;
        }
        if (inQuotes && piece[i + 1] === '"') {
          i += 1;
          continue;
        }
        inQuotes = !inQuotes;
      } else if (!inQuotes && (c === '\r' || c === '\n')) {
        break scan;
      } else if (!inQuotes && (delimiterCandidates as readonly string[]).includes(c)) {
        counts.set(c, (counts.get(c) ?? 0) + 1);
      }
    }
  }
  let best: Delimiter = ',';
  let bestCount = 0;
  for (const candidate of delimiterCandidates) {
    const count = counts.get(candidate) ?? 0;
    if (count > bestCount) {
      best = candidate;
      bestCount = count;
    }
  }
  return best;
}

const isBlank = (c: string) => c === ' ' || c === '\t';

/**
 * A scanner that takes the text in pieces, so a large file is parsed between other work. Its state
 * lives between the pieces: a break or a quote may fall at the end of one.
 */
export class CsvScanner {
  readonly rows: string[][] = [];
  private row: string[] = [];
  private field = '';
  private inQuotes = false;
  private quoted = false;
  private started = false;
  private rowOpenedByQuote = false;
  private afterCarriageReturn = false;
  // A quote inside quotes at the end of a piece: doubled or closing, which the next piece decides.
  private pendingQuote = false;
  private first = true;

  constructor(private readonly delimiter: Delimiter) {}

  feed(piece: string): void {
    let i = 0;
    if (this.first) {
      this.first = false;
      if (piece.charCodeAt(0) === 0xfeff) i = 1;
    }
    const delimiter = this.delimiter.charCodeAt(0);
    const n = piece.length;
    while (i < n) {
      if (this.afterCarriageReturn) {
        this.afterCarriageReturn = false;
        if (piece[i] === '\n') {
          i += 1;
          continue;
        }
      }
      if (this.pendingQuote) {
        this.pendingQuote = false;
        if (piece[i] === '"') {
          this.field += '"';
          i += 1;
          continue;
        }
        this.inQuotes = false;
      }
      if (this.inQuotes) {
        // Everything up to the next quote is the field's, line breaks included.
        const quote = piece.indexOf('"', i);
        if (quote === -1) {
          this.field += piece.slice(i);
          return;
        }
        this.field += piece.slice(i, quote);
        if (quote + 1 === n) this.pendingQuote = true;
        else if (piece[quote + 1] === '"') this.field += '"';
        else this.inQuotes = false;
        i = quote + (this.inQuotes && !this.pendingQuote ? 2 : 1);
        continue;
      }
      if (!this.quoted) {
        // A run of ordinary characters of an unquoted field, taken at once.
        let j = i;
        while (j < n) {
          const code = piece.charCodeAt(j);
          if (code === delimiter || code === 13 || code === 10 || (code === 34 && !this.started)) break;
          if (code !== 32 && code !== 9) this.started = true;
          j += 1;
        }
        if (j > i) {
          this.field += piece.slice(i, j);
          i = j;
          continue;
        }
      }
      const c = piece[i];
      i += 1;
      if (c === '"' && !this.started) {
        this.field = '';
        this.inQuotes = true;
        this.quoted = true;
        this.started = true;
        if (this.row.length === 0) this.rowOpenedByQuote = true;
      } else if (c === this.delimiter) {
        this.endField();
      } else if (c === '\r' || c === '\n') {
        this.endField();
        this.endRow();
        this.afterCarriageReturn = c === '\r';
      } else if (!isBlank(c)) {
        // After a quoted field's closing quote: blanks are dropped, anything else is kept.
        this.field += c;
      }
    }
  }

  /** The rows, after the last piece; throws when the text ends inside quotes. */
  finish(): string[][] {
    if (this.pendingQuote) {
      this.pendingQuote = false;
      this.inQuotes = false;
    }
    if (this.inQuotes) throw new Error(unbalancedQuoteMessage);
    if (this.field !== '' || this.started || this.row.length > 0) {
      this.endField();
      this.endRow();
    }
    return this.rows;
  }

  private endField(): void {
    this.row.push(this.quoted ? this.field : this.field.trim());
    this.field = '';
    this.quoted = false;
    this.started = false;
  }

  private endRow(): void {
    const blank = this.row.length === 1 && this.row[0] === '' && !this.rowOpenedByQuote;
    if (!blank) this.rows.push(this.row);
    this.row = [];
    this.rowOpenedByQuote = false;
  }
}

export function parseCsv(text: string, delimiter: Delimiter = ','): string[][] {
  const scanner = new CsvScanner(delimiter);
  scanner.feed(text);
  return scanner.finish();
}

/** Characters scanned between two yields to the page: well under a second of work. */
export const csvPieceLength = 1 << 18;

/**
 * A file's text as it was read: decoded pieces in order. A large file is never joined into one
 * string, since building (or later flattening) 100 MB of text is one long task of the page.
 */
export type TextPieces = readonly string[];

/** parseCsv over the pieces, giving the page its turn between parts of them, so a large file never freezes it. */
export async function parseCsvInPieces(pieces: TextPieces, delimiter: Delimiter, isCurrent: () => boolean = () => true): Promise<string[][] | null> {
  const scanner = new CsvScanner(delimiter);
  for (const piece of pieces) {
    for (let at = 0; at < piece.length; at += csvPieceLength) {
      scanner.feed(piece.slice(at, at + csvPieceLength));
      await givePageItsTurn();
      if (!isCurrent()) return null;
    }
  }
  return scanner.finish();
}

/** Bytes read and decoded at a time: the page's own decoding of a whole large file is one long task. */
const readPieceBytes = 4 << 20;

/** The file's text as UTF-8 (bad bytes become U+FFFD, a leading BOM is dropped), read and decoded in pieces. */
export async function readFilePieces(file: Blob): Promise<string[]> {
  const decoder = new TextDecoder('utf-8');
  const pieces: string[] = [];
  for (let at = 0; at < file.size; at += readPieceBytes) {
    pieces.push(decoder.decode(await file.slice(at, at + readPieceBytes).arrayBuffer(), { stream: true }));
  }
  pieces.push(decoder.decode());
  return pieces.filter((piece) => piece !== '');
}

/** Blank headers become column_{n}; repeats (ignoring case) get _2, _3 and so on. */
export function uniqueHeaders(headers: string[]): string[] {
  const taken = new Set<string>();
  return headers.map((header, index) => {
    const base = header.trim() === '' ? `column_${index + 1}` : header;
    let name = base;
    for (let n = 2; taken.has(name.toLowerCase()); n += 1) name = `${base}_${n}`;
    taken.add(name.toLowerCase());
    return name;
  });
}

/**
 * Source header to table column name ("" = skip). A Map, because a header is any text: as a key of a
 * plain object "__proto__" would not be stored and "constructor" would be found before it was set.
 */
export type ColumnMapping = ReadonlyMap<string, string>;

/** Each header to the table column of the same name (ignoring case), else "" (skip). */
export function autoMap(headers: string[], columnNames: string[]): ColumnMapping {
  return new Map(headers.map((header) => [header, columnNames.find((name) => name.toLowerCase() === header.toLowerCase()) ?? '']));
}

/** Table columns that more than one source header maps to, in first-seen order. */
export function duplicateTargets(mapping: ColumnMapping, headers: string[]): string[] {
  const seen = new Set<string>();
  const duplicated: string[] = [];
  for (const header of headers) {
    const target = mapping.get(header) ?? '';
    if (target === '') continue;
    if (seen.has(target) && !duplicated.includes(target)) duplicated.push(target);
    seen.add(target);
  }
  return duplicated;
}

/** Missing, null, empty and the word null (any case) are sent as null; the rest unchanged. */
export function toImportValue(value: unknown): unknown {
  if (value === undefined || value === null) return null;
  if (typeof value === 'string' && (value === '' || value.toLowerCase() === 'null')) return null;
  return value;
}
