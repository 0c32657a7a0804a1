// The dialogs that the first screen never shows, each in a chunk of its own, and their prefetch.
// Invariant: these imports are the only ways into those chunks, so the main bundle starts without
// the dialogs' code; the idle-time prefetch loads them all so a dialog the user opens is there at once.
import { lazyComponent } from './lazyComponent';

const dialogLoaders = {
  connection: () => import('../connections/ConnectionDialog'),
  createTable: () => import('../ddl/CreateTableDialog'),
  alterTable: () => import('../ddl/AlterTableDialog'),
  importData: () => import('../import/ImportDialog'),
  backupRestore: () => import('../backup/BackupRestoreDialog'),
  dumpRestore: () => import('../backup/DumpRestoreDialog'),
  preferences: () => import('../preferences/PreferencesDialog'),
  shortcuts: () => import('../shell/KeyboardShortcutsDialog'),
};

export const ConnectionDialog = lazyComponent(dialogLoaders.connection, (chunk) => chunk.ConnectionDialog);
export const CreateTableDialog = lazyComponent(dialogLoaders.createTable, (chunk) => chunk.CreateTableDialog);
export const AlterTableDialog = lazyComponent(dialogLoaders.alterTable, (chunk) => chunk.AlterTableDialog);
export const ImportDialog = lazyComponent(dialogLoaders.importData, (chunk) => chunk.ImportDialog);
export const BackupRestoreDialog = lazyComponent(dialogLoaders.backupRestore, (chunk) => chunk.BackupRestoreDialog);
export const DumpRestoreDialog = lazyComponent(dialogLoaders.dumpRestore, (chunk) => chunk.DumpRestoreDialog);
export const PreferencesDialog = lazyComponent(dialogLoaders.preferences, (chunk) => chunk.PreferencesDialog);
export const KeyboardShortcutsDialog = lazyComponent(dialogLoaders.shortcuts, (chunk) => chunk.KeyboardShortcutsDialog);

export function loadDialogChunks(): Promise<unknown> {
  return Promise.all(Object.values(dialogLoaders).map((load) => load()));
}
