// The alter-table editor's state: the table's draft of recorded changes in `alterDraftStore`, the
// table's columns, the field being typed in, and the apply. Invariant: the unsaved work lives only
// in the draft, so every editor of one table shows the same changes; only a successful apply,
// Cancel or Discard clears it, and a partial apply takes out what it applied.
import { useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import { connectionStore } from '../lib/connectionStore';
import type { AlterTableOperation, ColumnInfo } from '../lib/records';
import { useDbType } from '../lib/useDbType';
import { alterDraftStore, draftKey, type AlterDraft } from './alterDraftStore';
import { readAlterFailure } from './alterFailure';
import { isChanged, namedPendingColumns, operationsToSend, recordChange, recordRename, withoutApplied } from './alterOperations';
import type { PendingColumn } from './alterTableSql';
import { defaultColumnType } from './columnTypes';

export interface AlterTableEditorProps {
  connectionId: string;
  database: string;
  schema: string;
  tableName: string;
  /** The table's columns where the host has them; else the editor loads them. */
  initialColumns?: ColumnInfo[];
  onSaved: () => void;
  onDiscard: () => void;
  /** A partial apply renamed the table: the host names the table by `newName` from now on. */
  onTableRenamed?: (newName: string) => void;
  variant: 'modal' | 'inline';
  onStateChange?: (state: { dirty: boolean; busy: boolean }) => void;
}

const emptyDraft: AlterDraft = { tableNameLocal: '', operations: [], pendingNewColumns: [], showPreview: false, columnFilter: '' };

/** The trimmed typed name when it renames the table; a blank one renames nothing. */
function newTableNameOf(typed: string, tableName: string): string | undefined {
  const trimmed = typed.trim();
  return trimmed !== '' && trimmed !== tableName ? trimmed : undefined;
}

/** The table's columns: the host's, else loaded, and loaded again on `reload` (the old ones stay shown meanwhile). */
function useColumns(place: { connectionId: string; database: string; schema: string; tableName: string }, initialColumns: ColumnInfo[] | undefined) {
  const [loaded, setLoaded] = useState<{ columns: ColumnInfo[]; error: string | null } | null>(null);
  const [loads, setLoads] = useState(0);
  const reload = () => setLoads((count) => count + 1);
  const { connectionId, database, schema, tableName } = place;
  const given = initialColumns !== undefined;
  useEffect(() => {
    if (given) return undefined;
    let current = true;
    api.listColumns(connectionId, database, schema, tableName).then(
      (columns) => current && setLoaded({ columns, error: null }),
      (failure: unknown) => current && setLoaded({ columns: [], error: errorText(failure) }),
    );
    return () => {
      current = false;
    };
  }, [given, connectionId, database, schema, tableName, loads]);
  if (initialColumns) return { columns: initialColumns, loading: false, loadError: null, reload };
  return { columns: loaded?.columns ?? [], loading: loaded === null, loadError: loaded?.error ?? null, reload };
}

export interface CellEdit {
  column: string;
  field: 'name' | 'default';
  text: string;
}

type EditorPlace = Pick<
  AlterTableEditorProps,
  'connectionId' | 'database' | 'schema' | 'tableName' | 'initialColumns' | 'onSaved' | 'onDiscard' | 'onTableRenamed' | 'onStateChange'
>;

export function useAlterTableEditor({
  connectionId,
  database,
  schema,
  tableName,
  initialColumns,
  onSaved,
  onDiscard,
  onTableRenamed,
  onStateChange,
}: EditorPlace) {
  const kind = useDbType(connectionId);
  const key = draftKey(connectionId, database, schema, tableName);
  const draft = alterDraftStore((state) => state.drafts[key]) ?? emptyDraft;
  const update = (partial: Partial<AlterDraft>) => alterDraftStore.getState().setDraft(key, partial);
  const { columns, loading, loadError, reload: reloadColumns } = useColumns({ connectionId, database, schema, tableName }, initialColumns);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [cellEdit, setCellEditState] = useState<CellEdit | null>(null);
  // The field being typed in, read by the commit that a blur may fire after Enter or Escape ended it.
  const cellEditRef = useRef<CellEdit | null>(null);
  const setCellEdit = (edit: CellEdit | null) => {
    cellEditRef.current = edit;
    setCellEditState(edit);
  };
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    // The draft exists from the moment an editor opens on the table.
    const existing = alterDraftStore.getState().getDraft(key);
    alterDraftStore.getState().setDraft(key, { tableNameLocal: existing?.tableNameLocal || tableName });
    return () => {
      mounted.current = false;
    };
  }, [key, tableName]);

  const typedName = draft.tableNameLocal || tableName;
  const newTableName = newTableNameOf(typedName, tableName);
  const { operations, pendingNewColumns } = draft;
  const named = namedPendingColumns(pendingNewColumns);
  const dirty = operations.length > 0 || named.length > 0 || typedName.trim() !== tableName;
  const modified = columns.filter((column) => isChanged(operations, column)).length;
  const pendingCount = operations.length + named.length + (newTableName ? 1 : 0);

  useEffect(() => {
    onStateChange?.({ dirty, busy });
  }, [dirty, busy, onStateChange]);

  const apply = async () => {
    setBusy(true);
    setError(null);
    const toSend = operationsToSend(operations, pendingNewColumns, newTableName);
    if (toSend.length === 0) {
      setError('No changes to apply');
      setBusy(false);
      return;
    }
    // The explorer's listing and every open view of the table read the structure again, after a
    // failure too: where each statement commits on its own, part of the change may be applied.
    const reloadTable = () => {
      connectionStore.getState().invalidateSchema(connectionId);
      connectionStore.getState().invalidateTableData(connectionId, database, schema, tableName);
    };
    try {
      await api.alterTable({ connection_id: connectionId, database, schema, table_name: tableName, operations: toSend });
      alterDraftStore.getState().clearDraft(key);
      reloadTable();
      onSaved();
    } catch (failure) {
      reloadTable();
      const { applied, message } = readAlterFailure(errorText(failure));
      if (applied > 0) keepWhatRemains(toSend.slice(0, applied));
      if (mounted.current) setError(message);
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  // What stayed applied leaves the draft, which could never apply it again; after a table rename the
  // rest is the renamed table's draft, and the host follows the table to that name. The columns are
  // read again to show the applied renames.
  const keepWhatRemains = (applied: AlterTableOperation[]) => {
    const store = alterDraftStore.getState();
    const current = store.getDraft(key) ?? emptyDraft;
    const rest = { ...current, ...withoutApplied(current, applied) };
    if (applied.some((operation) => operation.op === 'rename_table')) {
      store.clearDraft(key);
      store.setDraft(draftKey(connectionId, database, schema, rest.tableNameLocal), rest);
      onTableRenamed?.(rest.tableNameLocal);
    } else {
      store.setDraft(key, rest);
    }
    if (mounted.current) reloadColumns();
  };

  const discard = () => {
    alterDraftStore.getState().clearDraft(key);
    onDiscard();
  };

  const setPending = (index: number, change: Partial<PendingColumn>) =>
    update({ pendingNewColumns: pendingNewColumns.map((column, at) => (at === index ? { ...column, ...change } : column)) });
  const addColumn = () =>
    update({ pendingNewColumns: [...pendingNewColumns, { name: '', data_type: defaultColumnType(kind), is_nullable: true, default_value: '' }] });

  const commitCell = () => {
    const edit = cellEditRef.current;
    if (!edit) return;
    setCellEdit(null);
    const column = columns.find((candidate) => candidate.name === edit.column);
    if (!column) return;
    const trimmed = edit.text.trim();
    const recorded = alterDraftStore.getState().getDraft(key)?.operations ?? [];
    update({
      operations:
        edit.field === 'name'
          ? recordRename(recorded, column, edit.text)
          : recordChange(recorded, column, { op: 'set_default', default_value: trimmed === '' ? null : trimmed }),
    });
  };
  return {
    kind,
    draft,
    update,
    columns,
    loading,
    loadError,
    busy,
    error,
    cellEdit,
    cellEditRef,
    setCellEdit,
    typedName,
    operations,
    pendingNewColumns,
    newTableName,
    dirty,
    modified,
    pendingCount,
    apply,
    discard,
    setPending,
    addColumn,
    commitCell,
  };
}
