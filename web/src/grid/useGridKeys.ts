// The data grid's keys: Ctrl+F (search) anywhere on the page while the grid is on screen; Ctrl+A,
// Escape, Delete and Backspace inside the grid; ArrowDown on the last row opening a new row.
// Invariant: the document-level handler exists only while the grid is active, and never acts on a
// key typed into a field or while a cell is being edited.
import type { CellKeyDownEvent, GridApi } from 'ag-grid-community';
import { useCallback, useEffect, useRef, type RefObject } from 'react';
import { columnId } from '../lib/gridCells';
import type { ColumnInfo } from '../lib/records';
import type { ChangeSetApi } from './editing/useChangeSet';
import type { DataGridRow } from './gridRows';
import type { GridSearch } from './rowTools/useGridSearch';

/** The view state the keys act on, read when a key arrives. */
export interface GridKeyState {
  selectedKeys: ReadonlySet<string>;
  changeSet: ChangeSetApi;
  search: GridSearch;
  columns: readonly ColumnInfo[] | null;
}

interface GridKeysOptions {
  isActive: boolean;
  gridApi: RefObject<GridApi<DataGridRow> | null>;
  gridHost: RefObject<HTMLElement | null>;
  state: RefObject<GridKeyState>;
  clearSelection: () => void;
  /** The grid's pinned new rows; a new row is focused once they include it. */
  pinned: readonly DataGridRow[];
}

/** Whether a key event belongs to the grid's body and not to a field typed into. */
function isGridKeyTarget(target: EventTarget | null, grid: HTMLElement | null): boolean {
  if (!(target instanceof HTMLElement) || !grid?.contains(target)) return false;
  return !target.closest('input, textarea, [contenteditable=""], [contenteditable="true"]');
}

const hasModifier = (event: KeyboardEvent) => event.ctrlKey || event.metaKey || event.shiftKey || event.altKey;

/** Installs the page-level keys and answers the grid's cell key handler. */
export function useGridKeys({ isActive, gridApi, gridHost, state, clearSelection, pinned }: GridKeysOptions) {
  useEffect(() => {
    if (!isActive) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      const { selectedKeys, changeSet, search } = state.current!;
      const command = event.ctrlKey || event.metaKey;
      if (command && !event.shiftKey && !event.altKey && event.key.toLowerCase() === 'f') {
        event.preventDefault();
        search.openBar();
        return;
      }
      if (!isGridKeyTarget(event.target, gridHost.current)) return;
      const grid = gridApi.current;
      if (!grid || grid.getEditingCells().length > 0) return;
      if (command && event.key.toLowerCase() === 'a') {
        event.preventDefault();
        grid.selectAll();
      } else if (event.key === 'Escape') {
        if (search.open) search.close();
        else clearSelection();
      } else if ((event.key === 'Delete' || event.key === 'Backspace') && selectedKeys.size > 0 && !changeSet.readOnly) {
        event.preventDefault();
        changeSet.deleteKeys(selectedKeys);
        clearSelection();
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [isActive, gridApi, gridHost, state, clearSelection]);

  // ArrowDown on the last fetched row opens a new row and, once it is drawn, focuses its first
  // column that the user types into (auto-generated ones are skipped).
  const focusNewRow = useRef<{ pinnedIndex: number; colId: string } | null>(null);
  const onCellKeyDown = useCallback(
    (event: CellKeyDownEvent<DataGridRow>) => {
      const key = event.event as KeyboardEvent | null;
      const { changeSet, columns } = state.current!;
      if (!key || key.key !== 'ArrowDown' || hasModifier(key)) return;
      if (changeSet.readOnly || !columns || event.node.rowPinned || event.api.getEditingCells().length > 0) return;
      if (event.node.rowIndex !== event.api.getDisplayedRowCount() - 1) return;
      const firstTyped = columns.findIndex((column) => !column.is_auto_generated);
      if (firstTyped < 0) return;
      key.preventDefault();
      focusNewRow.current = { pinnedIndex: event.api.getPinnedTopRowCount(), colId: columnId(firstTyped) };
      changeSet.addRow();
    },
    [state],
  );

  useEffect(() => {
    const target = focusNewRow.current;
    const grid = gridApi.current;
    if (!target || !grid || grid.getPinnedTopRowCount() <= target.pinnedIndex) return;
    focusNewRow.current = null;
    grid.setFocusedCell(target.pinnedIndex, target.colId, 'top');
  }, [pinned, gridApi]);

  return { onCellKeyDown };
}
