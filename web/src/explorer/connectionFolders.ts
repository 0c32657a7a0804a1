// The explorer's connection folders without any view: the folder index derived from the saved
// connections and the stored empty folders, the name rules, and the create, rename, delete and move
// operations over injected saving and reporting.
// Invariant: a folder is only a name that connections share (compared trimmed and without regard to
// case) or that the empty-folder list keeps; every operation returns new sets and never mutates one.
import { errorText } from '../lib/connectionErrors';
import type { ConnectionConfig } from '../lib/records';
import { cutFolderName, emptyFoldersStorageKey, readStoredFolders } from '../connections/connectionForm';

export interface ConnectionFolder {
  /** The first spelling met: the empty-folder list first, then the connections in store order. */
  name: string;
  connections: ConnectionConfig[];
}

export interface FolderIndex {
  /** Sorted by display name with a locale-aware comparison. */
  folders: ConnectionFolder[];
  /** The connections in no folder, in store order. */
  ungrouped: ConnectionConfig[];
}

/** The text the drag data carries a dragged connection's id under. */
export const connectionDragType = 'text/connection-id';

const folderKey = (name: string) => name.toLowerCase();

export function sameFolder(a: string, b: string): boolean {
  return folderKey(a) === folderKey(b);
}

/** A connection's folder as shown and compared: its group trimmed, or null when blank. */
export function connectionFolder(config: Pick<ConnectionConfig, 'group'>): string | null {
  const group = (config.group ?? '').trim();
  return group === '' ? null : group;
}

export function isInFolder(config: Pick<ConnectionConfig, 'group'>, folder: string): boolean {
  const own = connectionFolder(config);
  return own !== null && sameFolder(own, folder);
}

/** A name typed in the explorer as it is used: trimmed and cut to the longest allowed. */
export function typedFolderName(text: string): string {
  return cutFolderName(text.trim());
}

export function buildFolderIndex(emptyFolders: Iterable<string>, connections: readonly ConnectionConfig[]): FolderIndex {
  const byKey = new Map<string, ConnectionFolder>();
  const folderFor = (name: string) => {
    const key = folderKey(name);
    let folder = byKey.get(key);
    if (!folder) {
      folder = { name, connections: [] };
      byKey.set(key, folder);
    }
    return folder;
  };
  for (const name of emptyFolders) folderFor(name);
  const ungrouped: ConnectionConfig[] = [];
  for (const config of connections) {
    const group = connectionFolder(config);
    if (group === null) ungrouped.push(config);
    else folderFor(group).connections.push(config);
  }
  const folders = [...byKey.values()].sort((a, b) => a.name.localeCompare(b.name));
  return { folders, ungrouped };
}

/**
 * Whether a folder of that name exists. For a rename, the folder's own name in another case does
 * not count, so a folder can be renamed to a change of case.
 */
export function folderExists(index: FolderIndex, name: string, renamedFrom?: string): boolean {
  if (renamedFrom !== undefined && sameFolder(name, renamedFrom)) return false;
  return index.folders.some((folder) => sameFolder(folder.name, name));
}

/** The names of every folder but the connection's own, by character code (the "Move to" order). */
export function moveTargets(index: FolderIndex, config: Pick<ConnectionConfig, 'group'>): string[] {
  return index.folders
    .map((folder) => folder.name)
    .filter((name) => !isInFolder(config, name))
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function existsText(name: string): string {
  return `A folder named "${name}" already exists.`;
}

// ---- the stored empty folders -------------------------------------------------------------------

/** The stored list as a set in its stored order; a missing or unreadable entry gives none. */
export function loadEmptyFolders(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): ReadonlySet<string> {
  return new Set(readStoredFolders(storage));
}

export function storeEmptyFolders(names: ReadonlySet<string>, storage: Pick<Storage, 'setItem'> | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(emptyFoldersStorageKey, JSON.stringify([...names]));
  } catch {
    // Storage refused: the empty folders last for this page only.
  }
}

export function withName(names: ReadonlySet<string>, name: string): ReadonlySet<string> {
  return names.has(name) ? names : new Set(names).add(name);
}

/** The set without every entry equal to `name` without regard to case. */
export function withoutFolder(names: ReadonlySet<string>, name: string): ReadonlySet<string> {
  const kept = [...names].filter((entry) => !sameFolder(entry, name));
  return kept.length === names.size ? names : new Set(kept);
}

// ---- operations ---------------------------------------------------------------------------------

/** What the operations need of the page: the saved connections now, saving one, and reporting. */
export interface FolderEnvironment {
  connections(): readonly ConnectionConfig[];
  save(config: ConnectionConfig): Promise<void>;
  reportError(message: string): void;
  /** Reads and replaces the empty-folder set (the caller stores it). */
  emptyFolders(): ReadonlySet<string>;
  setEmptyFolders(names: ReadonlySet<string>): void;
}

/** Saves each connection with the group, one after another; answers the first failure's text. */
async function saveGroups(env: FolderEnvironment, members: readonly ConnectionConfig[], group: string | null): Promise<string | null> {
  for (const member of members) {
    try {
      await env.save({ ...member, group });
    } catch (failure) {
      return errorText(failure);
    }
  }
  return null;
}

export type CreateOutcome = 'created' | 'closed' | 'exists';

/** Creates an empty folder from the typed text; an existing name is refused with a toast. */
export function createFolder(env: FolderEnvironment, index: FolderIndex, text: string): { outcome: CreateOutcome; name: string } {
  const name = typedFolderName(text);
  if (name === '') return { outcome: 'closed', name };
  if (folderExists(index, name)) {
    env.reportError(existsText(name));
    return { outcome: 'exists', name };
  }
  env.setEmptyFolders(withName(env.emptyFolders(), name));
  return { outcome: 'created', name };
}

export type RenameOutcome = 'unchanged' | 'exists' | 'renamed';

/**
 * Renames folder `oldName` to the typed text: every connection of the folder is saved with the new
 * name, in store order, stopping at the first failure; the empty-folder list follows either way.
 */
export async function renameFolder(
  env: FolderEnvironment,
  index: FolderIndex,
  oldName: string,
  text: string,
): Promise<{ outcome: RenameOutcome; name: string }> {
  const name = typedFolderName(text);
  if (name === '' || name === oldName) return { outcome: 'unchanged', name: oldName };
  if (folderExists(index, name, oldName)) {
    env.reportError(existsText(name));
    return { outcome: 'exists', name: oldName };
  }
  const members = env.connections().filter((config) => isInFolder(config, oldName));
  const failure = await saveGroups(env, members, name);
  if (failure !== null) env.reportError(`Couldn't rename folder "${oldName}": ${failure}`);
  let empty = withoutFolder(env.emptyFolders(), oldName);
  if (members.length === 0) empty = withName(empty, name);
  env.setEmptyFolders(empty);
  return { outcome: 'renamed', name };
}

/** Takes every connection out of the folder, then forgets the folder; a failed save keeps it. */
export async function deleteFolder(env: FolderEnvironment, name: string): Promise<boolean> {
  const members = env.connections().filter((config) => isInFolder(config, name));
  const failure = await saveGroups(env, members, null);
  if (failure !== null) {
    env.reportError(`Couldn't delete folder "${name}": ${failure}`);
    return false;
  }
  env.setEmptyFolders(withoutFolder(env.emptyFolders(), name));
  return true;
}

/**
 * Saves the connection into `target` (null: no folder). A folder it leaves without connections is
 * kept as an empty folder, from before the save on, whether or not the save succeeds.
 */
export async function moveToFolder(env: FolderEnvironment, config: ConnectionConfig, target: string | null): Promise<void> {
  const from = connectionFolder(config);
  if (from !== null && !env.connections().some((other) => other.id !== config.id && isInFolder(other, from))) {
    env.setEmptyFolders(withName(env.emptyFolders(), from));
  }
  try {
    await env.save({ ...config, group: target });
  } catch (failure) {
    env.reportError(`Couldn't move "${config.name || config.database}": ${errorText(failure)}`);
  }
}

/** Whether dropping the connection on `target` (null: outside folders) changes its folder. */
export function dropChangesFolder(config: Pick<ConnectionConfig, 'group'>, target: string | null): boolean {
  const from = connectionFolder(config);
  return (from === null ? null : folderKey(from)) !== (target === null ? null : folderKey(target));
}
