// The choices of the backup and restore dialog, as the PostgreSQL tools name them; the backend decides
// what each database kind makes of them.
import type { SelectOption } from '../components/CustomSelect';

export type BackupFormat = 'plain' | 'custom' | 'tar' | 'directory';
export type RestoreFormat = 'auto' | BackupFormat;
export type BackupContent = 'all' | 'schema' | 'data';

interface FormatEntry {
  value: BackupFormat;
  base: string;
  note: string;
  extension: string | null;
}

export const backupFormats: FormatEntry[] = [
  { value: 'plain', base: 'Plain SQL', note: '.sql', extension: 'sql' },
  { value: 'custom', base: 'Custom', note: '.dump', extension: 'dump' },
  { value: 'tar', base: 'Tar', note: '.tar', extension: 'tar' },
  { value: 'directory', base: 'Directory', note: 'folder', extension: null },
];

const formatOption = ({ value, base, note }: FormatEntry): SelectOption => ({ value, label: `${base} (${note})` });

export const backupFormatOptions: SelectOption[] = backupFormats.map(formatOption);
export const restoreFormatOptions: SelectOption[] = [{ value: 'auto', label: 'Auto-detect' }, ...backupFormats.map(formatOption)];
export const backupContentOptions: SelectOption[] = [
  { value: 'all', label: 'All content' },
  { value: 'schema', label: 'Schema only' },
  { value: 'data', label: 'Data only' },
];

/** The save dialog's proposal for a backup of `database` in `format`. */
export function backupSaveOptions(database: string, format: BackupFormat) {
  const entry = backupFormats.find((candidate) => candidate.value === format) ?? backupFormats[0];
  if (!entry.extension) return { defaultPath: `${database}_backup` };
  return { defaultPath: `${database}_backup.${entry.extension}`, filters: [{ name: entry.base, extensions: [entry.extension] }] };
}

export const restoreOpenOptions = {
  filters: [
    { name: 'Backup files', extensions: ['sql', 'dump', 'tar', 'gz'] },
    { name: 'All files', extensions: ['*'] },
  ],
};

export const fallbackConnectionColor = '#6d9eff';
