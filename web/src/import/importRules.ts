// The import dialog's limits, texts and the rows it sends, apart from its view.
import { toImportValue, type ColumnMapping } from './csv';
import { inSlices } from './inSlices';
import { addJsonSize, addJsonSizeBound, engineHoldsText, type TextSize } from './jsonSize';

const megabyte = 1024 * 1024;
export const csvImportLimitBytes = 100 * megabyte;
export const excelImportLimitBytes = 25 * megabyte;
export const errorCellListLimit = 5;
export const importFileExtensions = ['.csv', '.xlsx', '.xls'];
export const previewRowCount = 10;

export type FileKind = 'csv' | 'xlsx';

export function fileKindOf(name: string): FileKind | null {
  const lower = name.toLowerCase();
  if (lower.endsWith('.csv')) return 'csv';
  if (lower.endsWith('.xlsx') || lower.endsWith('.xls')) return 'xlsx';
  return null;
}

const sizeText = (bytes: number) => `${(bytes / megabyte).toFixed(1)} MB`;

/** The refusal of a file over its kind's limit, or null when it fits. */
export function sizeRefusal(kind: FileKind, bytes: number): string | null {
  if (kind === 'xlsx' && bytes > excelImportLimitBytes) {
    return `File is too large (${sizeText(bytes)}). Excel imports are limited to ${excelImportLimitBytes / megabyte} MB; save the sheet as CSV (up to ${csvImportLimitBytes / megabyte} MB) or split the workbook.`;
  }
  if (kind === 'csv' && bytes > csvImportLimitBytes) {
    return `File is too large (${sizeText(bytes)}). CSV imports are limited to ${csvImportLimitBytes / megabyte} MB.`;
  }
  return null;
}

export const unsupportedFileText = `Unsupported file type. Choose a ${importFileExtensions.join(', ')} file.`;

/** The table an import writes to, as the import request names it. */
export type ImportTarget = { connection_id: string; database: string; schema: string; table: string };

export const nothingMappedText = 'Map at least one source column to a table column';

/** What one request may take: the backend's body limit, and the longest text the engine makes. */
export interface RequestLimits {
  bodyBytes: number;
  holdsText: (length: number) => boolean;
}

// The backend refuses a larger body: six times the largest CSV file, the most its JSON can grow to
// but for short rows, and a margin for the rest of the request.
export const requestLimits: RequestLimits = { bodyBytes: 6 * csvImportLimitBytes + 16 * megabyte, holdsText: engineHoldsText };

function tooLargeText(taken: string, limit: string): string {
  return `The file is too large to import: written out, its rows take ${taken}, more than ${limit}. Nothing was imported; map fewer columns or split the file.`;
}

type AddSize = (value: unknown, size: TextSize) => void;

/** The size of the text the command client sends: {"request":{...target,"columns":[…],"rows":[[…],…]}}. */
async function requestTextSize(target: ImportTarget, columns: string[], rows: unknown[][], indexes: number[], addSize: AddSize): Promise<TextSize> {
  const size = { characters: 0, bytes: 0 };
  addJsonSize({ request: { ...target, columns, rows: [] } }, size);
  const punctuation = rows.length * (indexes.length + 1) + Math.max(rows.length - 1, 0);
  size.characters += punctuation;
  size.bytes += punctuation;
  const nulls = 'null'.length;
  await inSlices(rows.length, (at) => {
    const row = rows[at];
    // The indexes ascend: those past the row's end are values it lacks, each sent as null.
    let present = 0;
    for (; present < indexes.length && indexes[present] < row.length; present += 1) addSize(row[indexes[present]], size);
    size.characters += nulls * (indexes.length - present);
    size.bytes += nulls * (indexes.length - present);
  });
  return size;
}

const addImportValueSize: AddSize = (value, size) => addJsonSize(toImportValue(value), size);

// Values written into one piece of the text: a few milliseconds of work.
const valuesPerPiece = 1 << 14;

/**
 * JSON.stringify({ request }) as UTF-8, with the mapped rows as the request's rows, written a few
 * rows at a time: the whole text made at once is one task of seconds for a large file.
 */
async function writeRequestText(request: ImportTarget & { columns: string[] }, rows: unknown[][], indexes: number[]): Promise<Uint8Array> {
  const encoder = new TextEncoder();
  // The rows are the request's last member, so the text without any ends in "[]}}".
  const withoutRows = JSON.stringify({ request: { ...request, rows: [] } });
  const pieces = [encoder.encode(withoutRows.slice(0, -3))];
  const rowsPerPiece = Math.max(1, Math.floor(valuesPerPiece / Math.max(indexes.length, 1)));
  await inSlices(Math.ceil(rows.length / rowsPerPiece), (piece) => {
    const mapped = rows.slice(piece * rowsPerPiece, (piece + 1) * rowsPerPiece).map((row) => indexes.map((index) => toImportValue(row[index])));
    const text = JSON.stringify(mapped).slice(1, -1);
    pieces.push(encoder.encode(piece === 0 ? text : `,${text}`));
  });
  pieces.push(encoder.encode(withoutRows.slice(-3)));
  const whole = new Uint8Array(pieces.reduce((length, piece) => length + piece.length, 0));
  let at = 0;
  await inSlices(pieces.length, (index) => {
    whole.set(pieces[index], at);
    at += pieces[index].length;
  });
  return whole;
}

/**
 * The one import call's arguments, {"request": …} as JSON text in UTF-8, written in pieces: the
 * mapped headers only, in header order. Refused (as a text) when nothing is mapped, or when the text
 * would be longer than the page's engine can make or larger than the backend takes: rows shorter
 * than the header are sent with a null for each missing value, so a small file can make a request
 * many times its size.
 */
export async function importRequestText(
  target: ImportTarget,
  headers: string[],
  rows: unknown[][],
  mapping: ColumnMapping,
  limits: RequestLimits = requestLimits,
): Promise<Uint8Array | string> {
  const pairs = headers.map((header, index) => ({ index, target: mapping.get(header) ?? '' })).filter(({ target }) => target !== '');
  if (pairs.length === 0) return nothingMappedText;
  const columns = pairs.map(({ target }) => target);
  const indexes = pairs.map(({ index }) => index);
  const fits = (size: TextSize) => size.bytes <= limits.bodyBytes && limits.holdsText(size.characters);
  // The bound costs a length per text; only a request near a limit has each character read.
  if (!fits(await requestTextSize(target, columns, rows, indexes, addJsonSizeBound))) {
    const size = await requestTextSize(target, columns, rows, indexes, addImportValueSize);
    if (size.bytes > limits.bodyBytes) return tooLargeText(sizeText(size.bytes), `the ${limits.bodyBytes / megabyte} MB one import can carry`);
    if (!limits.holdsText(size.characters)) return tooLargeText(`${size.characters.toLocaleString()} characters`, 'the page can hold in one text');
  }
  return writeRequestText({ ...target, columns }, rows, indexes);
}

export function errorCellsWarning(count: number, cells: string[]): string {
  const listed = cells.slice(0, errorCellListLimit);
  const amount = count === 1 ? '1 cell contains' : `${count.toLocaleString()} cells contain`;
  return `${amount} an Excel error and will be imported as NULL: ${listed.join(', ')}${count > listed.length ? ', …' : ''}`;
}

/** How a preview cell reads: empty for null, JSON text for objects and lists. */
export function previewText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}
