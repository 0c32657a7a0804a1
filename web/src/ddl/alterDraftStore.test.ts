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
  it('keys a draft by connection, database, schema and table', () => {
    expect(draftKey('c1', 'shop', 'public', 'orders')).toBe('c1:shop:public:orders');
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

  it('keeps working when the storage refuses writes', () => {
    const store = createAlterDraftStore({ getItem: () => null, setItem: () => { throw new Error('quota'); } });
    store.getState().setDraft('k', { columnFilter: 'x' });
    expect(() => vi.advanceTimersByTime(500)).not.toThrow();
    expect(store.getState().getDraft('k')?.columnFilter).toBe('x');
  });
});
