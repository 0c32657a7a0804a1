// The items of the explorer's context menus, by node kind and for connection folders, as plain data
// for the shared context menu. Invariant: building items runs nothing; every effect is an action
// passed in, and an item appears in a fixed place whatever the actions are.
import type { MenuItem } from '../components/ContextMenu';
import type { ConnectionConfig } from '../lib/records';
import { connectionFolder, moveTargets, type FolderIndex } from './connectionFolders';
import type { ExplorerNode } from './explorerNode';

/** What the menus do. Menu items of views not built yet are not offered at all. */
export interface NodeMenuActions {
  openTable(node: ExplorerNode): void;
  queryTable(node: ExplorerNode): void;
  viewSchema(node: ExplorerNode): void;
  viewDdl(node: ExplorerNode): void;
  viewErd(node: ExplorerNode): void;
  drop(node: ExplorerNode): void;
  alterTable(node: ExplorerNode): void;
  importData(node: ExplorerNode): void;
  truncate(node: ExplorerNode): void;
  newQuery(node: ExplorerNode): void;
  backupRestore(node: ExplorerNode): void;
  dumpRestore(node: ExplorerNode): void;
  createTable(node: ExplorerNode): void;
  refresh(node: ExplorerNode): void;
  serverActivity(node: ExplorerNode): void;
  queryStatistics(node: ExplorerNode): void;
  manageRoles(node: ExplorerNode): void;
  connect(config: ConnectionConfig): void;
  disconnect(config: ConnectionConfig): void;
  edit(config: ConnectionConfig): void;
  duplicate(config: ConnectionConfig): void;
  remove(config: ConnectionConfig): void;
  moveToFolder(config: ConnectionConfig, folder: string | null): void;
}

export interface NodeMenuContext {
  isOpen(connectionId: string): boolean;
  savedRecord(connectionId: string): ConnectionConfig | undefined;
  folders: FolderIndex;
}

const separator: MenuItem = { label: '---' };

function moveToItems(config: ConnectionConfig, folders: FolderIndex, actions: NodeMenuActions): MenuItem[] {
  const targets: MenuItem[] = moveTargets(folders, config).map((name) => ({
    label: name,
    action: () => actions.moveToFolder(config, name),
  }));
  if (connectionFolder(config) === null) return targets;
  const remove: MenuItem = { label: 'Remove from folder', action: () => actions.moveToFolder(config, null) };
  return targets.length > 0 ? [...targets, separator, remove] : [remove];
}

function recordItems(config: ConnectionConfig, folders: FolderIndex, actions: NodeMenuActions): MenuItem[] {
  const moveTo = moveToItems(config, folders, actions);
  return [
    { label: 'Edit Connection', action: () => actions.edit(config) },
    { label: 'Duplicate Connection', action: () => actions.duplicate(config) },
    ...(moveTo.length > 0 ? [separator, { label: 'Move to', children: moveTo }] : []),
    separator,
    { label: 'Delete Connection', action: () => actions.remove(config) },
  ];
}

function connectionItems(node: ExplorerNode, context: NodeMenuContext, actions: NodeMenuActions): MenuItem[] {
  const config = context.savedRecord(node.connectionId);
  const open = context.isOpen(node.connectionId);
  const first: MenuItem[] = open
    ? [
        { label: 'Disconnect', action: () => config && actions.disconnect(config) },
        { label: 'Server Activity', action: () => actions.serverActivity(node) },
        { label: 'Query Statistics', action: () => actions.queryStatistics(node) },
        { label: 'Manage Roles', action: () => actions.manageRoles(node) },
      ]
    : [{ label: 'Connect', action: () => config && actions.connect(config) }];
  return [...first, ...(config ? recordItems(config, context.folders, actions) : []), { label: 'Refresh', action: () => actions.refresh(node) }];
}

/** The context menu of one tree node. */
export function nodeMenuItems(node: ExplorerNode, context: NodeMenuContext, actions: NodeMenuActions): MenuItem[] {
  const refresh: MenuItem = { label: 'Refresh', action: () => actions.refresh(node) };
  const viewDdl: MenuItem = { label: 'View DDL', action: () => actions.viewDdl(node) };
  const objectItems = (kind: 'Table' | 'View'): MenuItem[] => [
    { label: 'Open Table', action: () => actions.openTable(node) },
    { label: 'Query', action: () => actions.queryTable(node) },
    { label: 'View Schema', action: () => actions.viewSchema(node) },
    viewDdl,
    { label: `Drop ${kind}`, action: () => actions.drop(node) },
  ];
  switch (node.type) {
    case 'table':
      return [
        ...objectItems('Table'),
        { label: 'Alter Table', action: () => actions.alterTable(node) },
        { label: 'Import Data', action: () => actions.importData(node) },
        { label: 'Truncate Table', action: () => actions.truncate(node) },
      ];
    case 'view':
      return objectItems('View');
    case 'schema':
    case 'table-group':
      return [{ label: 'View ERD', action: () => actions.viewErd(node) }, { label: 'Create Table', action: () => actions.createTable(node) }, refresh];
    case 'database':
      return [
        { label: 'New Query', action: () => actions.newQuery(node) },
        { label: 'Backup / Restore', action: () => actions.backupRestore(node) },
        { label: 'Dump & Restore To…', action: () => actions.dumpRestore(node) },
        refresh,
      ];
    case 'connection':
      return connectionItems(node, context, actions);
    case 'function':
      return [viewDdl, refresh];
    default:
      // The folders of views, functions and partitions.
      return [refresh];
  }
}

export interface FolderMenuActions {
  rename(folder: string): void;
  remove(folder: string): void;
}

export function folderMenuItems(folder: string, actions: FolderMenuActions): MenuItem[] {
  return [
    { label: 'Rename Folder', action: () => actions.rename(folder) },
    { label: 'Delete Folder', action: () => actions.remove(folder) },
  ];
}
