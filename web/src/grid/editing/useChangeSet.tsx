// The table grid's pending change set as a hook: edits, new rows, deletions, save, discard and the
// question asked before an action would throw pending edits away.
// Invariant: `pendingRef` and the change set held in `current` are updated in the same call as the
// edit, before any redraw, so a guard or a silent load that follows at once already sees the edit.
import { useMemo, useRef, useState, type ReactNode } from 'react';
import { api } from '../../lib/api';
import { errorText } from '../../lib/connectionErrors';
import type { CellValue, ColumnInfo } from '../../lib/records';
import { useTabDirty } from '../../lib/tabStore';
import { toastStore } from '../../lib/toastStore';
import type { ShownRow } from '../shownRows';
import {
  buildDataChanges,
  changeCount,
  discarded,
  emptyChangeSet,
  hasPrimaryKey,
  isPending,
  setCellValue,
  shownRowsOf,
  toggledDelete,
  withDeletedKeys,
  withNewRow,
  withoutNewRow,
  withoutSaved,
  type ChangeSet,
  type PageRows,
  updateKey,
} from './changeSet';
import { testRowValues } from './testData';
import { typedCellOutcome } from './typedCell';
import { UnsavedChangesDialog } from './UnsavedChangesDialog';

export interface ChangeSetOptions {
  tabId: string;
  connectionId: string;
  database: string;
  schema: string;
  table: string;
  /** The loaded result's columns (primary-key columns first), or null before the first result. */
  columns: ColumnInfo[] | null;
  fetchedRows: CellValue[][];
  /** Reloads the page (with the count) after a successful save. */
  onSaved: () => void;
  setBusy: (busy: boolean) => void;
}

export interface ChangeSetApi {
  shownRows: ShownRow[];
  pending: boolean;
  pendingRef: { current: boolean };
  readOnly: boolean;
  changeCount: number;
  saving: boolean;
  saveError: string | null;
  clearSaveError(): void;
  setCell(rowIdx: number, colIdx: number, value: CellValue): void;
  /** The text an editor closed with: recorded, ignored as unchanged, or refused with a toast. */
  commitTypedCell(rowIdx: number, colIdx: number, text: string | null | undefined): void;
  isCellEditable(rowIdx: number, colIdx: number): boolean;
  isCellModified(rowIdx: number, colIdx: number): boolean;
  placeholder(rowIdx: number, colIdx: number): 'auto' | 'default' | null;
  /** Appends an empty new row and answers its temporary id (0 for a read-only table). */
  addRow(): number;
  addTestRow(): void;
  toggleDelete(rowIdx: number): void;
  removeNewRow(rowIdx: number): void;
  deleteKeys(keys: Iterable<string>): void;
  save(): Promise<void>;
  discard(): void;
  /** Runs `action` at once without pending edits; otherwise after the user agrees to discard them. */
  guard(action: () => void): void;
  guardDialog: ReactNode;
}

const noColumns: ColumnInfo[] = [];

export function useChangeSet(options: ChangeSetOptions): ChangeSetApi {
  const { tabId, connectionId, database, schema, table, fetchedRows } = options;
  const columns = options.columns ?? noColumns;
  const readOnly = options.columns !== null && !hasPrimaryKey(options.columns);

  const [changeSet, setChangeSet] = useState<ChangeSet>(emptyChangeSet);
  const current = useRef<ChangeSet>(emptyChangeSet);
  const pendingRef = useRef(false);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [waitingAction, setWaitingAction] = useState<(() => void) | null>(null);

  const page: PageRows = useMemo(() => ({ columns, fetchedRows }), [columns, fetchedRows]);
  const shownRows = useMemo(() => shownRowsOf(page, changeSet), [page, changeSet]);

  // Read by the callbacks at call time: several edits in one tick (a viewer applying its fields)
  // each build on the one before.
  const latest = useRef({ page, shownRows, readOnly, options });
  latest.current = { page, shownRows, readOnly, options };

  const change = (next: (set: ChangeSet, page: PageRows) => ChangeSet) => {
    const updated = next(current.current, latest.current.page);
    if (updated === current.current) return;
    current.current = updated;
    pendingRef.current = isPending(updated);
    setChangeSet(updated);
  };
  const editable = () => !latest.current.readOnly;

  const setCell = (rowIdx: number, colIdx: number, value: CellValue) => {
    if (editable()) change((set, rows) => setCellValue(rows, set, rowIdx, colIdx, value));
  };

  const isCellEditable = (rowIdx: number, colIdx: number) => {
    const row = shownRows[rowIdx];
    const column = columns[colIdx];
    if (readOnly || saving || !row || !column || row.deleted) return false;
    return !(row.inserted && column.is_auto_generated && row.values[colIdx] === null);
  };

  const addRow = () => {
    if (!editable()) return 0;
    const tempId = current.current.nextTempId;
    change((set, rows) => withNewRow(rows, set));
    return tempId;
  };

  const pending = isPending(changeSet);
  useTabDirty(tabId, 'grid', pending);

  const discard = () => {
    change(discarded);
    setSaveError(null);
  };

  const save = async () => {
    if (!pendingRef.current || latest.current.readOnly || savingRef.current) return;
    const sent = current.current;
    const place = latest.current.options;
    savingRef.current = true;
    setSaving(true);
    setSaveError(null);
    place.setBusy(true);
    try {
      const record = { connection_id: connectionId, database, schema, table };
      await api.applyChanges(buildDataChanges(record, latest.current.page.columns, sent));
      change((set) => withoutSaved(set, sent));
      place.onSaved();
    } catch (failure) {
      setSaveError(errorText(failure));
      place.setBusy(false);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const guard = (action: () => void) => {
    if (pendingRef.current) setWaitingAction(() => action);
    else action();
  };

  const guardDialog = waitingAction ? (
    <UnsavedChangesDialog
      onConfirm={() => {
        setWaitingAction(null);
        discard();
        waitingAction();
      }}
      onCancel={() => setWaitingAction(null)}
    />
  ) : null;

  return {
    shownRows,
    pending,
    pendingRef,
    readOnly,
    changeCount: changeCount(changeSet),
    saving,
    saveError,
    clearSaveError: () => setSaveError(null),
    setCell,
    commitTypedCell: (rowIdx, colIdx, text) => {
      const row = latest.current.shownRows[rowIdx];
      const column = latest.current.page.columns[colIdx];
      if (!row || !column || !editable()) return;
      const outcome = typedCellOutcome(row.values[colIdx] ?? null, text, column);
      if (outcome.kind === 'refused') toastStore.getState().addToast(outcome.message, 'error');
      if (outcome.kind === 'value') setCell(rowIdx, colIdx, outcome.value);
    },
    isCellEditable,
    isCellModified: (rowIdx, colIdx) => {
      const row = shownRows[rowIdx];
      const column = columns[colIdx];
      return !!row && !!column && !row.inserted && changeSet.updates.has(updateKey(row.key, column.name));
    },
    placeholder: (rowIdx, colIdx) => {
      const row = shownRows[rowIdx];
      const column = columns[colIdx];
      if (!row?.inserted || !column || row.touched?.[colIdx] || row.values[colIdx] !== null) return null;
      if (column.is_auto_generated) return 'auto';
      return column.default_value !== null ? 'default' : null;
    },
    addRow,
    addTestRow: () => {
      if (!editable()) return;
      change((set, rows) => withNewRow(rows, set, testRowValues(rows.columns)));
      toastStore.getState().addToast('Generated test row with random data');
    },
    toggleDelete: (rowIdx) => {
      if (editable()) change((set, rows) => toggledDelete(rows, set, rowIdx));
    },
    removeNewRow: (rowIdx) => change((set, rows) => withoutNewRow(rows, set, rowIdx)),
    deleteKeys: (keys) => {
      if (editable()) change((set) => withDeletedKeys(set, keys));
    },
    save,
    discard,
    guard,
    guardDialog,
  };
}
