// The right-click menu of a result cell: JSON and copy items, Set NULL and the row deletions while the
// result is editable, and one jump per foreign key with a value in the row.
// Invariant: every item works on the row as shown (edits included), and the items always come in
// this order; the copies fail silently.
import { ExternalLink, Trash2 } from 'lucide-react';
import type { MenuItem } from '../../components/ContextMenu';
import { copyQuietly } from '../../grid/rowTools/clipboard';
import { foreignKeyJumpLabel, openForeignKeyTarget, type GridPlace } from '../../grid/rowTools/foreignKeyJump';
import { insertStatementForRow } from '../../grid/rowTools/insertStatement';
import { rowToObject } from '../../lib/gridCells';
import type { CellValue, ColumnInfo, ForeignKeyInfo } from '../../lib/records';
import { toastStore } from '../../lib/toastStore';
import { cellText } from '../../lib/values';

export interface ResultMenuRow {
  rowIdx: number;
  /** The clicked column, -1 for the row-number column. */
  colIdx: number;
  /** The row's shown values. */
  values: CellValue[];
  inserted: boolean;
  deleted: boolean;
  /** Added rows only. */
  touched?: readonly boolean[];
}

export interface ResultMenuContext {
  names: readonly string[];
  columnInfo: readonly ColumnInfo[];
  keyColumns: readonly string[];
  foreignKeys: ReadonlyMap<string, ForeignKeyInfo>;
  /** Editable and no save running. */
  canEdit: boolean;
  selected: ReadonlySet<number>;
  /** Where the rows come from; null without a source table (no INSERT text, no jumps). */
  place: GridPlace | null;
  viewJson(): void;
  setNull(): void;
  deleteSelected(): void;
  toggleDelete(): void;
}

function jumpItems(row: ResultMenuRow, context: ResultMenuContext): MenuItem[] {
  const { place } = context;
  if (!place) return [];
  return context.names.flatMap((name, colIdx) => {
    const foreignKey = context.foreignKeys.get(name);
    const value = row.values[colIdx];
    if (!foreignKey || value == null) return [];
    return [
      {
        label: foreignKeyJumpLabel(foreignKey, value),
        tone: 'link' as const,
        icon: <ExternalLink size={13} aria-hidden="true" />,
        action: () => {
          openForeignKeyTarget(place, foreignKey, value);
          const shown = JSON.stringify(value);
          toastStore.getState().addToast(`Opened ${foreignKey.referenced_table} — filter by ${foreignKey.referenced_column} = ${shown}`);
        },
      },
    ];
  });
}

function editingItems(row: ResultMenuRow, context: ResultMenuContext): MenuItem[] {
  if (!context.canEdit) return [];
  const items: MenuItem[] = [];
  const column = context.columnInfo[row.colIdx];
  const alreadyNull = !row.inserted && row.values[row.colIdx] == null;
  if (column?.is_nullable && !context.keyColumns.includes(column.name) && !row.deleted && !alreadyNull) {
    items.push({ label: `Set ${column.name} to NULL`, action: context.setNull });
  }
  items.push({ label: '---', separator: true });
  if (context.selected.size > 1 && context.selected.has(row.rowIdx)) {
    items.push({
      label: `Delete ${context.selected.size} selected rows`,
      tone: 'danger',
      icon: <Trash2 size={14} aria-hidden="true" />,
      action: context.deleteSelected,
    });
  } else {
    items.push({ label: row.deleted ? 'Undo delete' : 'Delete row', action: context.toggleDelete });
  }
  return items;
}

export function resultMenuItems(row: ResultMenuRow, context: ResultMenuContext): MenuItem[] {
  const { place, names } = context;
  const items: MenuItem[] = [
    { label: 'View as JSON', action: context.viewJson },
    {
      label: 'Copy cell value',
      action: () => {
        if (row.colIdx >= 0) copyQuietly(cellText(row.values[row.colIdx]) ?? 'NULL');
      },
    },
    { label: 'Copy row as JSON', action: () => copyQuietly(JSON.stringify(rowToObject(names, row.values), null, 2)) },
  ];
  if (place) {
    const shown = {
      key: String(row.rowIdx),
      index: row.rowIdx,
      values: row.values,
      inserted: row.inserted,
      deleted: row.deleted,
      touched: row.touched ? [...row.touched] : undefined,
    };
    items.push({
      label: 'Copy as INSERT',
      action: () => copyQuietly(insertStatementForRow(place.kind, place.schema, place.table, context.columnInfo, shown)),
    });
  }
  return [...items, ...editingItems(row, context), ...jumpItems(row, context)];
}
