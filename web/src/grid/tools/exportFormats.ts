// The export formats the page offers, and how a save dialog and a toast name them.
import type { FileDialogOptions } from '../../lib/shell';

export type ExportFormat = 'csv' | 'json' | 'sql' | 'xlsx';

export const exportFormats: { format: ExportFormat; label: string }[] = [
  { format: 'csv', label: 'CSV' },
  { format: 'json', label: 'JSON' },
  { format: 'sql', label: 'SQL' },
  { format: 'xlsx', label: 'Excel' },
];

export function formatLabel(format: ExportFormat): string {
  return format === 'xlsx' ? 'Excel' : format.toUpperCase();
}

/** The save dialog's options for a file named `baseName` in `format`. */
export function exportDialogOptions(baseName: string, format: ExportFormat): FileDialogOptions {
  return { defaultPath: `${baseName}.${format}`, filters: [{ name: formatLabel(format), extensions: [format] }] };
}
