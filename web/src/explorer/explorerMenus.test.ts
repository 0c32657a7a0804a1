// The context menus as their labels (submenus nested), and what choosing an item calls.
import { describe, expect, it } from 'vitest';
import type { MenuItem } from '../components/ContextMenu';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import type { ConnectionConfig } from '../lib/records';
import { buildFolderIndex } from './connectionFolders';
import type { ExplorerNode } from './explorerNode';
import { folderMenuItems, nodeMenuItems, type NodeMenuActions } from './explorerMenus';

type Shape = string | [string, Shape[]];

const shape = (items: MenuItem[]): Shape[] => items.map((item) => (item.children ? [item.label, shape(item.children)] : item.label));

function recorder() {
  const calls: [string, ...unknown[]][] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) =>
      void calls.push([name, ...args]);
  const actions: NodeMenuActions = {
    openTable: record('openTable'),
    queryTable: record('queryTable'),
    viewSchema: record('viewSchema'),
    viewDdl: record('viewDdl'),
    viewErd: record('viewErd'),
    drop: record('drop'),
    alterTable: record('alterTable'),
    importData: record('importData'),
    truncate: record('truncate'),
    newQuery: record('newQuery'),
    backupRestore: record('backupRestore'),
    dumpRestore: record('dumpRestore'),
    createTable: record('createTable'),
    refresh: record('refresh'),
    serverActivity: record('serverActivity'),
    queryStatistics: record('queryStatistics'),
    manageRoles: record('manageRoles'),
    connect: record('connect'),
    disconnect: record('disconnect'),
    edit: record('edit'),
    duplicate: record('duplicate'),
    remove: record('remove'),
    moveToFolder: record('moveToFolder'),
  };
  return { calls, actions };
}

const node = (type: ExplorerNode['type'], fields: Partial<ExplorerNode> = {}): ExplorerNode => ({
  id: `c1:${type}`,
  label: type,
  type,
  connectionId: 'c1',
  database: 'db',
  schema: 's',
  tableName: 't',
  ...fields,
});

function menu(target: ExplorerNode, saved: ConnectionConfig[], open: string[] = [], emptyFolders: string[] = []) {
  const { calls, actions } = recorder();
  const context = {
    isOpen: (id: string) => open.includes(id),
    savedRecord: (id: string) => saved.find((config) => config.id === id),
    folders: buildFolderIndex(emptyFolders, saved),
  };
  return { items: nodeMenuItems(target, context, actions), calls };
}

const monitoringItems = ['Server Activity', 'Query Statistics', 'Manage Roles'];
const recordItems = ['Edit Connection', 'Duplicate Connection', '---', 'Delete Connection'];

describe('node menus', () => {
  it.each<[string, ExplorerNode, Shape[]]>([
    ['a table', node('table'), ['Open Table', 'Query', 'View Schema', 'View DDL', 'Drop Table', 'Alter Table', 'Import Data', 'Truncate Table']],
    [
      'a partition',
      node('table', { isDefaultPartition: true }),
      ['Open Table', 'Query', 'View Schema', 'View DDL', 'Drop Table', 'Alter Table', 'Import Data', 'Truncate Table'],
    ],
    ['a view', node('view'), ['Open Table', 'Query', 'View Schema', 'View DDL', 'Drop View']],
    ['a function', node('function'), ['View DDL', 'Refresh']],
    ['a schema', node('schema'), ['View ERD', 'Create Table', 'Refresh']],
    ['a table folder', node('table-group'), ['View ERD', 'Create Table', 'Refresh']],
    ['a view folder', node('view-group'), ['Refresh']],
    ['a function folder', node('function-group'), ['Refresh']],
    ['a partition group', node('partition-group'), ['Refresh']],
    ['a database', node('database'), ['New Query', 'Backup / Restore', 'Dump & Restore To…', 'Refresh']],
  ])('of %s', (_case, target, labels) => {
    expect(shape(menu(target, []).items)).toEqual(labels);
  });

  it.each<[string, ConnectionConfig[], string[], string[], Shape[]]>([
    ['closed, in no folder, no folders at all', [connectionRecord('c1')], [], [], ['Connect', ...recordItems, 'Refresh']],
    ['open, in no folder, no folders at all', [connectionRecord('c1')], ['c1'], [], ['Disconnect', ...monitoringItems, ...recordItems, 'Refresh']],
    [
      'in folder b, with folders b and A',
      [connectionRecord('c1', { group: 'b' })],
      [],
      ['A'],
      ['Connect', 'Edit Connection', 'Duplicate Connection', '---', ['Move to', ['A', '---', 'Remove from folder']], '---', 'Delete Connection', 'Refresh'],
    ],
    [
      'in the only folder',
      [connectionRecord('c1', { group: ' Solo ' })],
      [],
      [],
      ['Connect', 'Edit Connection', 'Duplicate Connection', '---', ['Move to', ['Remove from folder']], '---', 'Delete Connection', 'Refresh'],
    ],
    [
      'in no folder, with folders beta and Zeta (character-code order)',
      [connectionRecord('c1'), connectionRecord('c2', { group: 'beta' })],
      [],
      ['Zeta'],
      ['Connect', 'Edit Connection', 'Duplicate Connection', '---', ['Move to', ['Zeta', 'beta']], '---', 'Delete Connection', 'Refresh'],
    ],
    ['without a saved record', [], [], ['A'], ['Connect', 'Refresh']],
  ])('of a connection %s', (_case, saved, open, emptyFolders, labels) => {
    expect(shape(menu(node('connection'), saved, open, emptyFolders).items)).toEqual(labels);
  });

  it('calls each action with the node or the saved record', () => {
    const saved = connectionRecord('c1', { group: 'b' });
    const conn = node('connection');
    const { items, calls } = menu(conn, [saved], ['c1'], ['A']);
    const table = node('table');
    const tableMenu = menu(table, []);
    const choose = (list: MenuItem[], ...path: string[]) => {
      let item = list.find((entry) => entry.label === path[0])!;
      for (const label of path.slice(1)) item = item.children!.find((entry) => entry.label === label)!;
      item.action!();
    };
    for (const label of ['Disconnect', ...monitoringItems, 'Edit Connection', 'Duplicate Connection', 'Delete Connection', 'Refresh']) choose(items, label);
    choose(items, 'Move to', 'A');
    choose(items, 'Move to', 'Remove from folder');
    expect(calls).toEqual([
      ['disconnect', saved],
      ['serverActivity', conn],
      ['queryStatistics', conn],
      ['manageRoles', conn],
      ['edit', saved],
      ['duplicate', saved],
      ['remove', saved],
      ['refresh', conn],
      ['moveToFolder', saved, 'A'],
      ['moveToFolder', saved, null],
    ]);
    for (const label of ['Open Table', 'Query', 'View Schema', 'View DDL', 'Drop Table', 'Alter Table', 'Import Data', 'Truncate Table'])
      choose(tableMenu.items, label);
    expect(tableMenu.calls.map(([name, target]) => [name, target === table])).toEqual([
      ['openTable', true],
      ['queryTable', true],
      ['viewSchema', true],
      ['viewDdl', true],
      ['drop', true],
      ['alterTable', true],
      ['importData', true],
      ['truncate', true],
    ]);
    const database = node('database');
    const databaseMenu = menu(database, []);
    for (const label of ['Backup / Restore', 'Dump & Restore To…']) choose(databaseMenu.items, label);
    expect(databaseMenu.calls).toEqual([
      ['backupRestore', database],
      ['dumpRestore', database],
    ]);
    for (const type of ['schema', 'table-group'] as const) {
      const place = node(type);
      const placeMenu = menu(place, []);
      choose(placeMenu.items, 'View ERD');
      choose(placeMenu.items, 'Create Table');
      expect(placeMenu.calls).toEqual([
        ['viewErd', place],
        ['createTable', place],
      ]);
    }
    const fn = node('function');
    const functionMenu = menu(fn, []);
    choose(functionMenu.items, 'View DDL');
    expect(functionMenu.calls).toEqual([['viewDdl', fn]]);
  });
});

describe('the folder menu', () => {
  it('renames and deletes the folder it was opened on', () => {
    const calls: string[] = [];
    const items = folderMenuItems('Prod', { rename: (name) => calls.push(`rename ${name}`), remove: (name) => calls.push(`delete ${name}`) });
    expect(shape(items)).toEqual(['Rename Folder', 'Delete Folder']);
    items.forEach((item) => item.action!());
    expect(calls).toEqual(['rename Prod', 'delete Prod']);
  });
});
