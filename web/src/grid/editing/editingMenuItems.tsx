// The editing entries of a cell's context menu: Set NULL, and deleting, restoring or removing rows.
// Invariant: a table without a primary key gets none of them.
import { Trash2 } from 'lucide-react';
import type { MenuItem } from '../../components/ContextMenu';
import type { ColumnInfo } from '../../lib/records';
import type { ChangeSetApi } from './useChangeSet';

export interface EditingMenuPlace {
  /** The row's index among the shown rows. */
  rowIdx: number;
  /** The clicked column, -1 for the row-number column. */
  colIdx: number;
  columns: readonly ColumnInfo[];
  selectedKeys: ReadonlySet<string>;
  clearSelection(): void;
  closeViewer(): void;
}

export function editingMenuItems(changeSet: ChangeSetApi, place: EditingMenuPlace): MenuItem[] {
  const row = changeSet.shownRows[place.rowIdx];
  if (changeSet.readOnly || !row) return [];
  const items: MenuItem[] = [];
  const column = place.columns[place.colIdx];
  const fetchedAndUnsettable = !row.inserted && (row.deleted || row.values[place.colIdx] === null);
  if (column?.is_nullable && !fetchedAndUnsettable) {
    items.push({ label: `Set ${column.name} to NULL`, action: () => changeSet.setCell(place.rowIdx, place.colIdx, null) });
  }
  const selected = place.selectedKeys;
  if (selected.has(row.key) && selected.size > 1) {
    items.push({
      label: `Delete ${selected.size} selected rows`,
      tone: 'danger',
      icon: <Trash2 size={14} aria-hidden="true" />,
      action: () => {
        changeSet.deleteKeys(selected);
        place.clearSelection();
      },
    });
  } else if (row.inserted) {
    items.push({
      label: 'Remove new row',
      action: () => {
        changeSet.removeNewRow(place.rowIdx);
        place.closeViewer();
      },
    });
  } else {
    items.push({ label: row.deleted ? 'Undo delete' : 'Delete row', action: () => changeSet.toggleDelete(place.rowIdx) });
  }
  return items;
}
