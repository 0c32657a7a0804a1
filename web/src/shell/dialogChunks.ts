// The dialogs that the first screen never shows, each in a chunk of its own, and their prefetch.
// Invariant: these imports are the only ways into those chunks, so the main bundle starts without
// the dialogs' code; the idle-time prefetch loads them all, so a dialog the user opens is there at
// once.
import { lazyComponent } from '../lib/lazyComponent';

export const ConnectionDialog = lazyComponent(
  () => import('../connections/ConnectionDialog'),
  (chunk) => chunk.ConnectionDialog,
);
export const CreateTableDialog = lazyComponent(
  () => import('../ddl/CreateTableDialog'),
  (chunk) => chunk.CreateTableDialog,
);
export const AlterTableDialog = lazyComponent(
  () => import('../ddl/AlterTableDialog'),
  (chunk) => chunk.AlterTableDialog,
);
export const ImportDialog = lazyComponent(
  () => import('../import/ImportDialog'),
  (chunk) => chunk.ImportDialog,
);
export const BackupRestoreDialog = lazyComponent(
  () => import('../backup/BackupRestoreDialog'),
  (chunk) => chunk.BackupRestoreDialog,
);
export const DumpRestoreDialog = lazyComponent(
  () => import('../backup/DumpRestoreDialog'),
  (chunk) => chunk.DumpRestoreDialog,
);
export const PreferencesDialog = lazyComponent(
  () => import('../preferences/PreferencesDialog'),
  (chunk) => chunk.PreferencesDialog,
);
export const KeyboardShortcutsDialog = lazyComponent(
  () => import('./KeyboardShortcutsDialog'),
  (chunk) => chunk.KeyboardShortcutsDialog,
);
export const KnownHostsDialog = lazyComponent(
  () => import('../connections/KnownHostsDialog'),
  (chunk) => chunk.KnownHostsDialog,
);
export const TunnelSecretPrompt = lazyComponent(
  () => import('../connections/TunnelSecretPrompt'),
  (chunk) => chunk.TunnelSecretPrompt,
);
export const HostKeyChangedDialog = lazyComponent(
  () => import('../connections/HostKeyChangedDialog'),
  (chunk) => chunk.HostKeyChangedDialog,
);

const dialogs = [
  ConnectionDialog,
  CreateTableDialog,
  AlterTableDialog,
  ImportDialog,
  BackupRestoreDialog,
  DumpRestoreDialog,
  PreferencesDialog,
  KeyboardShortcutsDialog,
  KnownHostsDialog,
  TunnelSecretPrompt,
  HostKeyChangedDialog,
];

export function loadDialogChunks(): Promise<unknown> {
  return Promise.all(dialogs.map((dialog) => dialog.preload()));
}
