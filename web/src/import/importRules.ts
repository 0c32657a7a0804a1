// The import dialog's limits, texts and the rows it sends, apart from its view.
import { toImportValue } from './csv';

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

/** The columns and rows of the one import call: mapped headers only, in header order. */
export function importPayload(headers: string[], rows: unknown[][], mapping: Record<string, string>): { columns: string[]; rows: unknown[][] } | null {
  const pairs = headers.map((header, index) => ({ index, target: mapping[header] ?? '' })).filter(({ target }) => target !== '');
  if (pairs.length === 0) return null;
  return {
    columns: pairs.map(({ target }) => target),
    rows: rows.map((row) => pairs.map(({ index }) => toImportValue(row[index]))),
  };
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
