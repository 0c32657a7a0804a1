// The folder rules over an in-memory set of saved connections whose saves apply as the connection
// store applies them (the record is replaced once the save succeeded), with chosen saves failing.
import { describe, expect, it } from 'vitest';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import type { ConnectionConfig } from '../lib/records';
import {
  buildFolderIndex,
  createFolder,
  deleteFolder,
  dropChangesFolder,
  loadEmptyFolders,
  moveTargets,
  moveToFolder,
  renameFolder,
  storeEmptyFolders,
  type FolderEnvironment,
} from './connectionFolders';

const member = (id: string, group: string | null) => connectionRecord(id, { group });

interface World {
  env: FolderEnvironment;
  saved: { id: string; group: string | null }[];
  errors: string[];
  empty: () => string[];
  index: () => ReturnType<typeof buildFolderIndex>;
}

function world(connections: ConnectionConfig[], emptyFolders: string[] = [], failingIds: string[] = []): World {
  let records = [...connections];
  let empty: ReadonlySet<string> = new Set(emptyFolders);
  const saved: World['saved'] = [];
  const errors: string[] = [];
  const env: FolderEnvironment = {
    connections: () => records,
    save: async (config) => {
      if (failingIds.includes(config.id)) throw `disk full while saving ${config.id}`;
      saved.push({ id: config.id, group: config.group });
      records = records.map((record) => (record.id === config.id ? config : record));
    },
    reportError: (message) => errors.push(message),
    emptyFolders: () => empty,
    setEmptyFolders: (names) => {
      empty = names;
    },
  };
  return { env, saved, errors, empty: () => [...empty], index: () => buildFolderIndex(empty, records) };
}

const shape = (index: ReturnType<typeof buildFolderIndex>) => ({
  folders: index.folders.map((folder) => [folder.name, folder.connections.map((config) => config.id)]),
  ungrouped: index.ungrouped.map((config) => config.id),
});

describe('the folder index', () => {
  it.each([
    [
      'spellings of one name form one folder, named by the first met',
      [],
      [
        ['a', 'Prod'],
        ['b', 'prod '],
        ['c', ' PROD'],
      ],
      [['Prod', ['a', 'b', 'c']]],
    ],
    [
      'a stored empty folder is met first and names the folder',
      ['prod'],
      [
        ['a', 'Prod'],
        ['b', ' PROD'],
      ],
      [['prod', ['a', 'b']]],
    ],
    ['stored names without connections are folders of their own', ['Staging', 'staging'], [['a', null]], [['Staging', []]]],
    [
      'folders sort by locale, not by character code',
      [],
      [
        ['a', 'Zeta'],
        ['b', 'beta'],
      ],
      [
        ['beta', ['b']],
        ['Zeta', ['a']],
      ],
    ],
    [
      'a blank group is no folder',
      [],
      [
        ['a', '  '],
        ['b', null],
      ],
      [],
    ],
  ])('%s', (_case, stored, groups, folders) => {
    const connections = (groups as [string, string | null][]).map(([id, group]) => member(id, group));
    const index = buildFolderIndex(stored as string[], connections);
    expect(shape(index).folders).toEqual(folders);
    const grouped = new Set(index.folders.flatMap((folder) => folder.connections.map((config) => config.id)));
    expect(shape(index).ungrouped).toEqual(connections.filter((config) => !grouped.has(config.id)).map((config) => config.id));
  });

  it('offers every other folder to move to, by character code, never the own folder in another case', () => {
    const index = buildFolderIndex(['A'], [member('a', 'beta'), member('b', 'Zeta'), member('c', null)]);
    expect(moveTargets(index, { group: ' BETA' })).toEqual(['A', 'Zeta']);
    expect(moveTargets(index, { group: null })).toEqual(['A', 'Zeta', 'beta']);
  });
});

describe('creating a folder', () => {
  it.each([
    ['a new name', 'Staging', 'created', ['Prod', 'Staging']],
    ['a name in another case of an existing one', ' prod ', 'exists', ['Prod']],
    ['a blank name', '   ', 'closed', ['Prod']],
    ['a name of 60 characters, cut to 50', 'x'.repeat(60), 'created', ['Prod', 'x'.repeat(50)]],
  ])('%s', (_case, text, outcome, folders) => {
    const w = world([member('a', 'Prod')]);
    expect(createFolder(w.env, w.index(), text).outcome).toBe(outcome);
    expect(w.index().folders.map((folder) => folder.name)).toEqual(folders);
    expect(w.errors).toEqual(outcome === 'exists' ? ['A folder named "prod" already exists.'] : []);
    expect(w.saved).toEqual([]);
  });
});

describe('renaming a folder', () => {
  it('saves each of its connections with the new name in store order, a change of case included', async () => {
    const w = world([member('a', 'Prod'), member('x', 'Other'), member('b', ' PROD ')], ['Prod']);
    expect(await renameFolder(w.env, w.index(), 'Prod', ' prod ')).toEqual({ outcome: 'renamed', name: 'prod' });
    expect(w.saved).toEqual([
      { id: 'a', group: 'prod' },
      { id: 'b', group: 'prod' },
    ]);
    expect(w.empty()).toEqual([]);
    expect(shape(w.index()).folders).toEqual([
      ['Other', ['x']],
      ['prod', ['a', 'b']],
    ]);
  });

  it.each([
    ['to the name of another folder', 'other', 'exists', ['A folder named "other" already exists.']],
    ['to a blank text', '  ', 'unchanged', []],
    ['to its own name', 'Prod', 'unchanged', []],
  ])('%s changes nothing', async (_case, text, outcome, errors) => {
    const w = world([member('a', 'Prod'), member('x', 'Other')]);
    expect(await renameFolder(w.env, w.index(), 'Prod', text)).toEqual({ outcome, name: 'Prod' });
    expect(w.saved).toEqual([]);
    expect(w.errors).toEqual(errors);
  });

  it('of an empty folder replaces its stored name', async () => {
    const w = world([], ['Old', 'Keep']);
    await renameFolder(w.env, w.index(), 'Old', 'New');
    expect(w.empty()).toEqual(['Keep', 'New']);
  });

  it('stops at the first failed save, keeps what was saved and reports once', async () => {
    const w = world([member('a', 'Prod'), member('b', 'Prod'), member('c', 'Prod')], ['prod'], ['b']);
    await renameFolder(w.env, w.index(), 'Prod', 'Live');
    expect(w.saved).toEqual([{ id: 'a', group: 'Live' }]);
    expect(w.errors).toEqual(['Couldn\'t rename folder "Prod": disk full while saving b']);
    expect(shape(w.index()).folders).toEqual([
      ['Live', ['a']],
      ['Prod', ['b', 'c']],
    ]);
  });
});

describe('deleting a folder', () => {
  it('saves its connections without a group, in store order, and forgets the name', async () => {
    const w = world([member('a', 'Prod'), member('b', 'prod'), member('x', 'Other'), member('c', 'PROD')], ['PROD', 'Other']);
    expect(await deleteFolder(w.env, 'Prod')).toBe(true);
    expect(w.saved).toEqual([
      { id: 'a', group: null },
      { id: 'b', group: null },
      { id: 'c', group: null },
    ]);
    expect(w.empty()).toEqual(['Other']);
    expect(shape(w.index())).toEqual({ folders: [['Other', ['x']]], ungrouped: ['a', 'b', 'c'] });
  });

  it('stops at a failed save and keeps the stored name', async () => {
    const w = world([member('a', 'Prod'), member('b', 'Prod')], ['Prod'], ['a']);
    expect(await deleteFolder(w.env, 'Prod')).toBe(false);
    expect(w.saved).toEqual([]);
    expect(w.errors).toEqual(['Couldn\'t delete folder "Prod": disk full while saving a']);
    expect(w.empty()).toEqual(['Prod']);
  });
});

describe('moving a connection', () => {
  it.each([
    ['the only one out of its folder keeps the folder as an empty one', [member('a', ' Staging '), member('b', null)], 'a', null, [], ['Staging']],
    ['one of two leaves nothing stored', [member('a', 'Staging'), member('b', 'staging')], 'a', 'Prod', [], []],
    ['a failed save still keeps the left folder', [member('a', 'Staging')], 'a', 'Prod', ['a'], ['Staging']],
  ])('%s', async (_case, connections, id, target, failing, empty) => {
    const w = world(connections, [], failing);
    await moveToFolder(
      w.env,
      connections.find((config) => config.id === id)!,
      target,
    );
    expect(w.empty()).toEqual(empty);
    if (failing.length > 0) {
      expect(w.errors).toEqual([`Couldn't move "Connection a": disk full while saving a`]);
      expect(w.saved).toEqual([]);
    } else {
      expect(w.saved).toEqual([{ id, group: target }]);
    }
  });

  it.each([
    [' Prod ', 'prod', false],
    [null, null, false],
    ['Prod', null, true],
    [null, 'Prod', true],
    ['Prod', 'Staging', true],
  ])('from %j dropped on %j changes the folder: %s', (group, target, changes) => {
    expect(dropChangesFolder({ group }, target)).toBe(changes);
  });
});

describe('the stored empty folders', () => {
  it.each([
    ['a stored array', '["b","A","b"]', ['b', 'A']],
    ['text that is not JSON', '["b",', []],
    ['JSON that is not an array', '{"a":1}', []],
    ['no entry', null, []],
  ])('load from %s', (_case, stored, names) => {
    expect([...loadEmptyFolders({ getItem: () => stored })]).toEqual(names);
  });

  it('are written whole in insertion order, and a refused write is ignored', () => {
    const written: [string, string][] = [];
    storeEmptyFolders(new Set(['Zeta', 'beta']), { setItem: (key, value) => void written.push([key, value]) });
    expect(written).toEqual([['morvex-empty-folders', '["Zeta","beta"]']]);
    expect(() =>
      storeEmptyFolders(new Set(['a']), {
        setItem: () => {
          throw new Error('quota');
        },
      }),
    ).not.toThrow();
  });
});
