// The table grid's pending change set as a hook: edits, new rows, deletions, save, discard and the
// question asked before an action would throw pending edits away.
// Invariant: `pendingRef` and the change set held in `now` are updated in the same call as the edit,
// before any redraw, so a guard or a silent load that follows at once already sees the edit.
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
  const columns = options.columns ?? noColumns;
  const readOnly = options.columns !== null && !hasPrimaryKey(options.columns);
  const page: PageRows = useMemo(() => ({ columns, fetchedRows: options.fetchedRows }), [columns, options.fetchedRows]);

  const [changeSet, setChangeSet] = useState<ChangeSet>(emptyChangeSet);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [waitingAction, setWaitingAction] = useState<(() => void) | null>(null);
  const pendingRef = useRef(false);

  // What the methods read when they are called, not when they were made: the grid may hold a method
  // from an earlier render, and several edits in one tick (a viewer applying its fields) must each
  // build on the one before.
  const now = useRef({ page, readOnly, options, changeSet: emptyChangeSet, saving: false });
  now.current = { ...now.current, page, readOnly, options };

  const methods = useMemo(() => {
    let cached: { page: PageRows; set: ChangeSet; rows: ShownRow[] } | null = null;
    const rows = () => {
      const { page: shown, changeSet: set } = now.current;
      if (cached?.page !== shown || cached.set !== set) cached = { page: shown, set, rows: shownRowsOf(shown, set) };
      return cached.rows;
    };
    const change = (next: (set: ChangeSet, rows: PageRows) => ChangeSet) => {
      const updated = next(now.current.changeSet, now.current.page);
      if (updated === now.current.changeSet) return;
      now.current.changeSet = updated;
      pendingRef.current = isPending(updated);
      setChangeSet(updated);
    };
    const editable = () => !now.current.readOnly;
    const cellAt = (rowIdx: number, colIdx: number) => {
      const row = rows()[rowIdx];
      const column = now.current.page.columns[colIdx];
      return row && column ? { row, column } : null;
    };

    const setCell = (rowIdx: number, colIdx: number, value: CellValue) => {
      if (editable()) change((set, shown) => setCellValue(shown, set, rowIdx, colIdx, value));
    };
    const discard = () => {
      change(discarded);
      setSaveError(null);
    };

    const save = async () => {
      const { options: place, readOnly: locked, changeSet: sent } = now.current;
      if (!isPending(sent) || locked || now.current.saving) return;
      now.current.saving = true;
      setSaving(true);
      setSaveError(null);
      place.setBusy(true);
      try {
        const record = { connection_id: place.connectionId, database: place.database, schema: place.schema, table: place.table };
        await api.applyChanges(buildDataChanges(record, now.current.page.columns, sent));
        change((set) => withoutSaved(set, sent));
        place.onSaved();
      } catch (failure) {
        setSaveError(errorText(failure));
        place.setBusy(false);
      } finally {
        now.current.saving = false;
        setSaving(false);
      }
    };

    return {
      rows,
      setCell,
      discard,
      save,
      clearSaveError: () => setSaveError(null),
      commitTypedCell: (rowIdx: number, colIdx: number, text: string | null | undefined) => {
        const cell = cellAt(rowIdx, colIdx);
        if (!cell || !editable()) return;
        const outcome = typedCellOutcome(cell.row.values[colIdx] ?? null, text, cell.column);
        if (outcome.kind === 'refused') toastStore.getState().addToast(outcome.message, 'error');
        if (outcome.kind === 'value') setCell(rowIdx, colIdx, outcome.value);
      },
      isCellEditable: (rowIdx: number, colIdx: number) => {
        const cell = cellAt(rowIdx, colIdx);
        if (!cell || !editable() || now.current.saving || cell.row.deleted) return false;
        return !(cell.row.inserted && cell.column.is_auto_generated && cell.row.values[colIdx] === null);
      },
      isCellModified: (rowIdx: number, colIdx: number) => {
        const cell = cellAt(rowIdx, colIdx);
        return !!cell && !cell.row.inserted && now.current.changeSet.updates.has(updateKey(cell.row.key, cell.column.name));
      },
      placeholder: (rowIdx: number, colIdx: number): 'auto' | 'default' | null => {
        const cell = cellAt(rowIdx, colIdx);
        if (!cell?.row.inserted || cell.row.touched?.[colIdx] || cell.row.values[colIdx] !== null) return null;
        if (cell.column.is_auto_generated) return 'auto';
        return cell.column.default_value !== null ? 'default' : null;
      },
      addRow: () => {
        if (!editable()) return 0;
        const tempId = now.current.changeSet.nextTempId;
        change((set, shown) => withNewRow(shown, set));
        return tempId;
      },
      addTestRow: () => {
        if (!editable()) return;
        change((set, shown) => withNewRow(shown, set, testRowValues(shown.columns)));
        toastStore.getState().addToast('Generated test row with random data');
      },
      toggleDelete: (rowIdx: number) => {
        if (editable()) change((set, shown) => toggledDelete(shown, set, rowIdx));
      },
      removeNewRow: (rowIdx: number) => change((set, shown) => withoutNewRow(shown, set, rowIdx)),
      deleteKeys: (keys: Iterable<string>) => {
        if (editable()) change((set) => withDeletedKeys(set, keys));
      },
      guard: (action: () => void) => {
        if (pendingRef.current) setWaitingAction(() => action);
        else action();
      },
      confirmGuard: (action: () => void) => {
        setWaitingAction(null);
        discard();
        action();
      },
    };
  }, []);

  const pending = isPending(changeSet);
  useTabDirty(options.tabId, 'grid', pending);
  const { rows, confirmGuard, ...actions } = methods;

  return {
    ...actions,
    shownRows: rows(),
    pending,
    pendingRef,
    readOnly,
    changeCount: changeCount(changeSet),
    saving,
    saveError,
    guardDialog: waitingAction ? <UnsavedChangesDialog onConfirm={() => confirmGuard(waitingAction)} onCancel={() => setWaitingAction(null)} /> : null,
  };
}
