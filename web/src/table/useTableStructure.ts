// Keeps a table view's structure loaded and fresh: a visible load when the view opens on a table and
// after the user altered it, a silent reload on every poll while the tab is active and on every
// catalog change of the connection, and a rise of the structure version when the table's rows
// change behind the grid.
// Invariant: a silent reload never shows a loader or a failure; an answer for a table the view no
// longer shows is dropped.
import { useCallback, useEffect, useReducer, useRef } from 'react';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import { connectionStore, tableDataKey } from '../lib/connectionStore';
import { schemaRefreshIntervalMs, usePolling } from '../lib/usePolling';
import { initialStructureState, reduceStructure, type StructureState, type TablePlace, type TableStructure } from './structure';

/**
 * The six listings at once. Columns, indexes and foreign keys are required: a failure of any fails
 * the load. References, triggers and the table's listing entry are extras many kinds lack, so a
 * failure of one counts as nothing found.
 */
async function loadTableStructure({ connectionId, database, schema, table }: TablePlace): Promise<TableStructure> {
  const [columns, indexes, fks, refs, triggers, tables] = await Promise.all([
    api.listColumns(connectionId, database, schema, table),
    api.listIndexes(connectionId, database, schema, table),
    api.listForeignKeys(connectionId, database, schema, table),
    api.listReferencedBy(connectionId, database, schema, table).catch(() => []),
    api.listTriggers(connectionId, database, schema, table).catch(() => []),
    api.listTables(connectionId, database, schema).catch(() => []),
  ]);
  return { columns, indexes, fks, refs, triggers, meta: tables.find((entry) => entry.name === table) ?? null };
}

/** Calls `onChange` when `value` differs from the last value seen, never for the first one. */
function useChangeOf(value: number, onChange: () => void): void {
  const seen = useRef(value);
  useEffect(() => {
    if (seen.current === value) return;
    seen.current = value;
    onChange();
  }, [value, onChange]);
}

export function useTableStructure(place: TablePlace, pollWhile: boolean): StructureState & { reloadVisibly: () => void } {
  const { connectionId, database, schema, table } = place;
  const [state, dispatch] = useReducer(reduceStructure, initialStructureState);
  // Raised for each new table, so that a load still running for the previous one is dropped.
  const generation = useRef(0);

  const load = useCallback(
    async (visible: boolean) => {
      const mine = generation.current;
      if (visible) dispatch({ type: 'started' });
      try {
        const structure = await loadTableStructure({ connectionId, database, schema, table });
        if (generation.current === mine) dispatch({ type: 'loaded', structure, visible });
      } catch (failure) {
        if (generation.current === mine) dispatch({ type: 'failed', error: errorText(failure), visible });
      }
    },
    [connectionId, database, schema, table],
  );
  const reloadSilently = useCallback(() => load(false), [load]);

  useEffect(() => {
    void load(true);
    return () => {
      generation.current += 1;
    };
  }, [load]);

  usePolling(reloadSilently, schemaRefreshIntervalMs, pollWhile, { immediate: false });

  const schemaVersion = connectionStore((store) => store.schemaVersions[connectionId] ?? 0);
  useChangeOf(schemaVersion, reloadSilently);

  const dataVersion = connectionStore((store) => store.tableDataVersions[tableDataKey(connectionId, database, schema, table)] ?? 0);
  const raiseVersion = useCallback(() => dispatch({ type: 'dataChanged' }), []);
  useChangeOf(dataVersion, raiseVersion);

  const reloadVisibly = useCallback(() => void load(true), [load]);
  return { ...state, reloadVisibly };
}
