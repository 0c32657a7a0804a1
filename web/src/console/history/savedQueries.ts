// The console's two saves of a saved query (the record is `SavedQuery` of records.ts): `saveNewQuery`
// and `saveLoadedQueryChanges` (the page's store is `savedQueryStore`, beside this file). Invariant: a
// save sends the whole record with the loaded query's id and created_at, so the store replaces it
// (or stores it again if it was deleted meanwhile) instead of adding a copy.
import type { SavedQuery } from '../../lib/records';

/** The saved query whose text the editor holds; its `sql` is the baseline for unsaved changes. */
export interface LoadedQuery {
  id: string;
  name: string;
  sql: string;
  created_at: number;
}

/** The backend's saved-query store; each call rejects with the store's error text. */
export interface SavedQueryStore {
  load(): Promise<SavedQuery[]>;
  save(query: SavedQuery): Promise<unknown>;
  remove(id: string): Promise<unknown>;
}

/** Where the console runs; a saved query records it, though loading one never switches to it. */
export interface QueryPlace {
  connectionId: string;
  database: string;
}

export function loadedQueryOf(query: SavedQuery): LoadedQuery {
  return { id: query.id, name: query.name, sql: query.sql, created_at: query.created_at };
}

/** Stores the text under a trimmed, non-empty name and a new id; the text is kept exactly as typed. */
export async function saveNewQuery(name: string, sql: string, place: QueryPlace, store: SavedQueryStore): Promise<LoadedQuery> {
  const trimmed = name.trim();
  if (trimmed === '') throw new Error('A saved query needs a name');
  const now = Date.now();
  const query: SavedQuery = {
    id: crypto.randomUUID(),
    name: trimmed,
    sql,
    connection_id: place.connectionId,
    database: place.database,
    created_at: now,
    updated_at: now,
  };
  await store.save(query);
  return loadedQueryOf(query);
}

/** Stores the text over the loaded query; answers the loaded query with its new baseline. */
export async function saveLoadedQueryChanges(loaded: LoadedQuery, sql: string, place: QueryPlace, store: SavedQueryStore): Promise<LoadedQuery> {
  await store.save({
    id: loaded.id,
    name: loaded.name,
    sql,
    connection_id: place.connectionId,
    database: place.database,
    created_at: loaded.created_at,
    updated_at: Date.now(),
  });
  return { ...loaded, sql };
}

/** How the replace question names a saved query. */
export function savedQueryDescription(name: string): string {
  return `the saved query "${name}"`;
}

/** A saved query's text cut for its one-line preview, marked with "…" when cut. */
export function sqlPreview(sql: string, length = 80): string {
  return sql.length > length ? `${sql.slice(0, length)}…` : sql;
}
