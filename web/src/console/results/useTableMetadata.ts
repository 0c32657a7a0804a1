// The source table's columns and foreign keys, loaded together whenever the source table (or the
// connection or database) changes. Invariant: what is answered always belongs to the source table
// asked about now: a load overtaken by a newer one is dropped, and until the new one arrives the
// answer is empty. Every source table object is a load of its own: the console makes one per run, so
// a table whose key changed since the last run is never edited by its old key.
import { useEffect, useState } from 'react';
import { api } from '../../lib/api';
import type { ColumnInfo, ForeignKeyInfo } from '../../lib/records';
import type { SourceTablePlace } from './resultEditability';

export interface TableMetadata {
  /** Empty without a table, while loading and after a failed load. */
  columns: ColumnInfo[];
  /** By column name; a later key on the same column replaces an earlier one. */
  foreignKeys: ReadonlyMap<string, ForeignKeyInfo>;
}

const emptyMetadata: TableMetadata = { columns: [], foreignKeys: new Map() };

const loadIds = new WeakMap<SourceTablePlace, number>();
let lastLoadId = 0;

function loadIdOf(place: SourceTablePlace): number {
  let id = loadIds.get(place);
  if (id === undefined) {
    lastLoadId += 1;
    id = lastLoadId;
    loadIds.set(place, id);
  }
  return id;
}

export function useTableMetadata(connectionId: string, database: string, place: SourceTablePlace | null): TableMetadata {
  const schema = place?.schema ?? null;
  const table = place?.table ?? null;
  const wanted = place === null ? null : JSON.stringify([connectionId, database, schema, table, loadIdOf(place)]);
  const [loaded, setLoaded] = useState<{ key: string; metadata: TableMetadata } | null>(null);

  useEffect(() => {
    if (wanted === null || table === null) return undefined;
    let current = true;
    const settle = (metadata: TableMetadata) => {
      if (current) setLoaded({ key: wanted, metadata });
    };
    Promise.all([api.listColumns(connectionId, database, schema ?? '', table), api.listForeignKeys(connectionId, database, schema ?? '', table)]).then(
      ([columns, keys]) => settle({ columns, foreignKeys: new Map(keys.map((key) => [key.column, key])) }),
      () => settle(emptyMetadata),
    );
    return () => {
      current = false;
    };
  }, [wanted, connectionId, database, schema, table]);

  return loaded !== null && loaded.key === wanted ? loaded.metadata : emptyMetadata;
}
