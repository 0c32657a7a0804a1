// The alter-table drafts: merging, clearing, pruning by connection, the debounced session write and
// reading back what a session stored.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { alterDraftsStorageKey, createAlterDraftStore, draftKey, type AlterDraft } from './alterDraftStore';

function memoryStorage(stored?: string) {
  const items = new Map<string, string>();
  if (stored !== undefined) items.set(alterDraftsStorageKey, stored);
  const writes: string[] = [];
  return {
    writes,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => {
      writes.push(value);
      items.set(key, value);
    },
  };
}

const drop: AlterDraft['operations'] = [{ op: 'drop_column', column_name: 'note' }];

beforeEach(() => vi.useFakeTimers());

describe('the alter-table draft store', () => {
  it('keys a draft by connection, database, schema and table, a colon or percent sign in a part escaped', () => {
    const cases: [parts: [string, string, string, string], key: string][] = [
      [['c1', 'shop', 'public', 'orders'], 'c1:shop:public:orders'],
      [['c1', 'shop', 'a:b', 'c'], 'c1:shop:a%3Ab:c'],
      [['c1', 'shop', 'a', 'b:c'], 'c1:shop:a:b%3Ac'],
      [['c1', 'shop', '50%', 'x%3Ay'], 'c1:shop:50%25:x%253Ay'],
      [['c:1', '', '', ''], 'c%3A1:::'],
    ];
    for (const [parts, key] of cases) expect(draftKey(...parts)).toBe(key);
    // Tables that differ only in where a colon stands, or in an escape typed as a name, keep apart.
    const tables: [string, string][] = [
      ['a:b', 'c'],
      ['a', 'b:c'],
      ['a%3Ab', 'c'],
      ['a', 'b%3Ac'],
      ['a', 'b'],
      ['a:', 'b'],
    ];
    const keys = new Set(tables.map(([schema, table]) => draftKey('c1', 'shop', schema, table)));
    expect(keys.size).toBe(tables.length);
  });

  it('merges into the existing draft, or into an empty one', () => {
    const store = createAlterDraftStore(memoryStorage());
    store.getState().setDraft('k', { operations: drop });
    expect(store.getState().getDraft('k')).toEqual({ tableNameLocal: '', operations: drop, pendingNewColumns: [], showPreview: false, columnFilter: '' });
    store.getState().setDraft('k', { showPreview: true });
    expect(store.getState().getDraft('k')).toMatchObject({ operations: drop, showPreview: true });
    expect(store.getState().getDraft('other')).toBeUndefined();
  });

  it('writes all drafts once, 500 ms after the last of several changes', () => {
    const storage = memoryStorage();
    const store = createAlterDraftStore(storage);
    store.getState().setDraft('a', { columnFilter: 'x' });
    vi.advanceTimersByTime(200);
    store.getState().setDraft('b', { columnFilter: 'y' });
    vi.advanceTimersByTime(200);
    store.getState().clearDraft('a');
    vi.advanceTimersByTime(499);
    expect(storage.writes).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(storage.writes).toHaveLength(1);
    expect(Object.keys(JSON.parse(storage.writes[0]))).toEqual(['b']);
    // Clearing a draft that does not exist changes and writes nothing.
    store.getState().clearDraft('a');
    vi.advanceTimersByTime(1000);
    expect(storage.writes).toHaveLength(1);
  });

  it('reads back the stored drafts, and starts with none from anything but a JSON object', () => {
    const stored = { 'c1:db:s:t': { tableNameLocal: 't', operations: drop, pendingNewColumns: [], showPreview: false, columnFilter: '' } };
    expect(createAlterDraftStore(memoryStorage(JSON.stringify(stored))).getState().drafts).toEqual(stored);
    for (const text of ['[1, 2]', '42', 'null', '"text"', '{broken']) {
      expect(createAlterDraftStore(memoryStorage(text)).getState().drafts).toEqual({});
    }
    expect(createAlterDraftStore(null).getState().drafts).toEqual({});
  });

  it('prunes the drafts of connections not kept; a key without a colon is its own connection id', () => {
    const storage = memoryStorage();
    const store = createAlterDraftStore(storage);
    for (const key of ['c1:db:s:t', 'c1:db:s:u', 'c2:db:s:t', 'c3', 'c2']) store.getState().setDraft(key, {});
    vi.advanceTimersByTime(500);
    store.getState().pruneStaleConnections(new Set(['c2']));
    expect(Object.keys(store.getState().drafts)).toEqual(['c2:db:s:t', 'c2']);
    vi.advanceTimersByTime(500);
    expect(storage.writes).toHaveLength(2);
    store.getState().pruneStaleConnections(new Set(['c2']));
    vi.advanceTimersByTime(500);
    expect(storage.writes).toHaveLength(2);
  });

  it('prunes by the connection id as given, whatever its own colons and percent signs', () => {
    const store = createAlterDraftStore(memoryStorage());
    const ids = ['c:1', 'c%1', 'c'];
    for (const id of ids) store.getState().setDraft(draftKey(id, 'db', 's:x', 't'), {});
    store.getState().pruneStaleConnections(new Set(['c:1', 'c%1']));
    expect(Object.keys(store.getState().drafts)).toEqual([draftKey('c:1', 'db', 's:x', 't'), draftKey('c%1', 'db', 's:x', 't')]);
  });

  it('keeps working when the storage refuses writes', () => {
    const store = createAlterDraftStore({
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    });
    store.getState().setDraft('k', { columnFilter: 'x' });
    expect(() => vi.advanceTimersByTime(500)).not.toThrow();
    expect(store.getState().getDraft('k')?.columnFilter).toBe('x');
  });
});
