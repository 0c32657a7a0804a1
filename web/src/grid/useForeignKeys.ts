// The table's outgoing foreign keys by column name, for the header badges and the menu's jumps.
// Invariant: a failed listing leaves the map empty without a message; a later entry for the same
// column replaces an earlier one; an answer for an earlier table is dropped.
import { useEffect, useState } from 'react';
import { api } from '../lib/api';
import type { ForeignKeyInfo } from '../lib/records';

export function useForeignKeys(connectionId: string, database: string, schema: string, table: string, structureVersion: number): Map<string, ForeignKeyInfo> {
  const [foreignKeys, setForeignKeys] = useState<Map<string, ForeignKeyInfo>>(() => new Map());
  useEffect(() => {
    let current = true;
    api.listForeignKeys(connectionId, database, schema, table).then(
      (keys) => current && setForeignKeys(new Map(keys.map((key) => [key.column, key]))),
      () => current && setForeignKeys(new Map()),
    );
    return () => {
      current = false;
    };
  }, [connectionId, database, schema, table, structureVersion]);
  return foreignKeys;
}
