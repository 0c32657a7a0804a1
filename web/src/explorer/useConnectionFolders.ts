// The sidebar's folder state: the stored empty folders, which folders are collapsed, the new-folder
// row and the folder being renamed, with the folder operations bound to the connection store and
// the toasts. Invariant: the empty-folder set is read from storage once per mount and written back
// whole after every change; operations read it through a reference, so awaits never see it stale.
import { useMemo, useRef, useState } from 'react';
import { reportUnkeptCredentials } from '../connections/unkeptCredentials';
import { connectionStore } from '../lib/connectionStore';
import type { ConnectionConfig } from '../lib/records';
import { toastStore } from '../lib/toastStore';
import {
  buildFolderIndex,
  createFolder,
  deleteFolder,
  loadEmptyFolders,
  moveToFolder,
  renameFolder,
  storeEmptyFolders,
  withoutFolder,
  type CreateOutcome,
  type FolderEnvironment,
  type FolderIndex,
} from './connectionFolders';

export interface FolderRename {
  folder: string;
  text: string;
}

export interface ConnectionFolders {
  index: FolderIndex;
  collapsed: ReadonlySet<string>;
  toggleCollapsed(folder: string): void;
  /** The new-folder row's text, or null while the row is closed. */
  newFolderText: string | null;
  openNewFolder(): void;
  setNewFolderText(text: string): void;
  closeNewFolder(): void;
  submitNewFolder(): CreateOutcome;
  rename: FolderRename | null;
  startRename(folder: string): void;
  setRenameText(text: string): void;
  cancelRename(): void;
  /** Runs the rename; answers the folder's name afterwards, or null when a rename already runs. */
  commitRename(): Promise<string | null>;
  deleteFolder(folder: string): Promise<void>;
  moveToFolder(config: ConnectionConfig, folder: string | null): Promise<void>;
}

export function useConnectionFolders(connections: readonly ConnectionConfig[]): ConnectionFolders {
  const [emptyFolders, setEmptyFoldersState] = useState(() => loadEmptyFolders());
  const emptyRef = useRef(emptyFolders);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const [newFolderText, setNewFolderText] = useState<string | null>(null);
  const [rename, setRename] = useState<FolderRename | null>(null);
  const renameRunning = useRef(false);

  const index = useMemo(() => buildFolderIndex(emptyFolders, connections), [emptyFolders, connections]);
  const indexRef = useRef(index);
  indexRef.current = index;

  // One environment for the whole mount: everything it reads, it reads at the time of the call.
  const env = useMemo<FolderEnvironment>(
    () => ({
      connections: () => connectionStore.getState().connections,
      save: async (config) => {
        reportUnkeptCredentials(config, await connectionStore.getState().updateConnection(config));
      },
      reportError: (message) => toastStore.getState().addToast(message, 'error'),
      emptyFolders: () => emptyRef.current,
      setEmptyFolders: (names) => {
        if (names === emptyRef.current) return;
        emptyRef.current = names;
        setEmptyFoldersState(names);
        storeEmptyFolders(names);
      },
    }),
    [],
  );

  return {
    index,
    collapsed,
    toggleCollapsed: (folder) =>
      setCollapsed((current) => {
        const next = new Set(current);
        if (!next.delete(folder)) next.add(folder);
        return next;
      }),
    newFolderText,
    openNewFolder: () => setNewFolderText(''),
    setNewFolderText,
    closeNewFolder: () => setNewFolderText(null),
    submitNewFolder: () => {
      const { outcome, name } = createFolder(env, indexRef.current, newFolderText ?? '');
      if (outcome === 'exists') return outcome;
      if (outcome === 'created') setCollapsed((current) => withoutFolder(current, name));
      setNewFolderText(null);
      return outcome;
    },
    rename,
    startRename: (folder) => setRename({ folder, text: folder }),
    setRenameText: (text) => setRename((current) => (current ? { ...current, text } : current)),
    cancelRename: () => setRename(null),
    commitRename: async () => {
      if (!rename || renameRunning.current) return null;
      renameRunning.current = true;
      try {
        const { outcome, name } = await renameFolder(env, indexRef.current, rename.folder, rename.text);
        if (outcome === 'renamed') setCollapsed((current) => withoutFolder(current, rename.folder));
        return name;
      } finally {
        renameRunning.current = false;
        setRename(null);
      }
    },
    deleteFolder: async (folder) => {
      await deleteFolder(env, folder);
    },
    moveToFolder: (config, folder) => moveToFolder(env, config, folder),
  };
}
