// One console's view of its connection's catalog for completion, with the history and toggle that
// inline suggestions read. Entry points: `createQueryCompletionContext` and `schemaOfTable`.
// Invariant: the caches belong to one connection and database; when either changes they start
// empty, and a listing begun for the old place never fills the new place's cache.
import type { ColumnInfo, TableInfo } from '../../lib/records';
import type { HistoryEntry } from '../history/historyList';

export interface CompletionTable {
  name: string;
  schema: string;
}

export interface CompletionColumn {
  name: string;
  type: string;
}

export interface QueryCompletionContext {
  /** Fills the table cache unless it is loaded and holds at least one table; never fails. */
  loadTablesIfNeeded(): Promise<void>;
  /**
   * Lists every table now, refilling the cache; answers null when a listing failed, since a list
   * with a schema missing cannot tell which table an unqualified name reads.
   */
  listTablesNow(): Promise<CompletionTable[] | null>;
  /** The table's columns in the server's order, from the cache or the server; [] when listing fails. */
  loadColumnsForTable(table: string, schema: string): Promise<CompletionColumn[]>;
  getTables(): CompletionTable[];
  getHistory(): readonly HistoryEntry[];
  suggestionsEnabled(): boolean;
}

/** The catalog listings completion reads; each rejects with the backend's text. */
export interface CompletionCatalog {
  listSchemas(connectionId: string, database: string): Promise<unknown>;
  listTables(connectionId: string, database: string, schema: string): Promise<TableInfo[]>;
  listColumns(connectionId: string, database: string, schema: string, table: string): Promise<ColumnInfo[]>;
}

export interface CompletionSource {
  /** The console's connection and database now; read at every call. */
  place(): { connectionId: string; database: string };
  getHistory(): readonly HistoryEntry[];
  suggestionsEnabled(): boolean;
  catalog: CompletionCatalog;
}

interface Caches {
  connectionId: string;
  database: string;
  tables: CompletionTable[];
  loaded: boolean;
  loading: Promise<void> | null;
  /** By "schema.table"; a listing under way is shared, a failed one is forgotten. */
  columns: Map<string, Promise<CompletionColumn[]>>;
}

/** Schemas whose tables are never offered: the server's own. */
function isSystemSchema(name: string): boolean {
  return name.startsWith('pg_') || name === 'information_schema';
}

/** The schema of the first cached table of exactly that name; "public" when none is cached. */
export function schemaOfTable(tables: readonly CompletionTable[], name: string): string {
  return tables.find((table) => table.name === name)?.schema ?? 'public';
}

export function createQueryCompletionContext(source: CompletionSource): QueryCompletionContext {
  const { catalog } = source;
  let caches: Caches | null = null;

  const current = (): Caches => {
    const { connectionId, database } = source.place();
    if (caches?.connectionId !== connectionId || caches.database !== database) {
      caches = { connectionId, database, tables: [], loaded: false, loading: null, columns: new Map() };
    }
    return caches;
  };

  /** Fills `into` and answers whether every schema was listed. */
  const fillTables = async (into: Caches): Promise<boolean> => {
    const { connectionId, database } = into;
    let schemas: unknown;
    try {
      schemas = await catalog.listSchemas(connectionId, database);
    } catch {
      return false; // left unloaded: the next completion asks again
    }
    if (!Array.isArray(schemas)) return false;
    const kept = (schemas as { name: string }[]).map((schema) => schema.name).filter((name) => !isSystemSchema(name));
    let complete = true;
    const perSchema = await Promise.all(
      kept.map((schema) =>
        catalog.listTables(connectionId, database, schema).then(
          (tables) => (Array.isArray(tables) ? tables.map((table) => ({ name: table.name, schema: table.schema || schema })) : []),
          () => {
            complete = false;
            return [];
          },
        ),
      ),
    );
    into.tables = perSchema.flat();
    into.loaded = true;
    return complete;
  };

  return {
    loadTablesIfNeeded() {
      const caches = current();
      if (caches.loaded && caches.tables.length > 0) return Promise.resolve();
      caches.loading ??= fillTables(caches)
        .then(() => undefined)
        .finally(() => {
          caches.loading = null;
        });
      return caches.loading;
    },
    async listTablesNow() {
      const caches = current();
      const complete = await fillTables(caches);
      // A listing begun for a place the console has left answers nothing.
      return complete && caches === current() ? caches.tables : null;
    },
    loadColumnsForTable(table, schema) {
      const caches = current();
      const key = `${schema}.${table}`;
      let columns = caches.columns.get(key);
      if (!columns) {
        columns = catalog
          .listColumns(caches.connectionId, caches.database, schema, table)
          .then((listed) => listed.map((column) => ({ name: column.name, type: column.data_type })))
          .catch(() => {
            caches.columns.delete(key);
            return [];
          });
        caches.columns.set(key, columns);
      }
      return columns;
    },
    getTables: () => current().tables,
    getHistory: () => source.getHistory(),
    suggestionsEnabled: () => source.suggestionsEnabled(),
  };
}
