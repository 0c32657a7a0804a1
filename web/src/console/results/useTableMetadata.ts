// The source table's columns and foreign keys, loaded together whenever the table (or the connection
// or database) changes. Invariant: what is answered always belongs to the table asked about now: a
// load overtaken by a newer table is dropped, and until the new one arrives the answer is empty.
import { useEffect, useState } from 'react';
import { api } from '../../lib/api';
import type { ColumnInfo, ForeignKeyInfo } from '../../lib/records';

export interface TableMetadata {
  /** Empty without a table, while loading and after a failed load. */
  columns: ColumnInfo[];
  /** By column name; a later key on the same column replaces an earlier one. */
  foreignKeys: ReadonlyMap<string, ForeignKeyInfo>;
}

const emptyMetadata: TableMetadata = { columns: [], foreignKeys: new Map() };

export function useTableMetadata(connectionId: string, database: string, schema: string | null, table: string | null): TableMetadata {
  const wanted = table === null ? null : JSON.stringify([connectionId, database, schema, table]);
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
