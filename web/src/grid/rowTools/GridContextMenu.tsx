// The right-click menu of a data-grid cell: JSON and copy items, the change set's editing items and
// one jump per foreign key that has a value in the row. Invariant: the items always come in that
// order, and the menu's copies fail silently (only "Copy as SQL" reports).
import { ExternalLink } from 'lucide-react';
import { ContextMenu, type MenuItem } from '../../components/ContextMenu';
import { rowToObject } from '../../lib/gridCells';
import type { ColumnInfo, ForeignKeyInfo } from '../../lib/records';
import { getZoomFactor } from '../../lib/zoom';
import type { ShownRow } from '../shownRows';
import { copyQuietly } from './clipboard';
import { foreignKeyJumpLabel, openForeignKeyTarget, type GridPlace } from './foreignKeyJump';
import { insertStatementForRow } from './insertStatement';

export interface GridContextMenuProps {
  /** The menu's corner in layout pixels: the pointer position divided by the zoom factor. */
  x: number;
  y: number;
  row: ShownRow;
  /** The clicked cell's column, -1 for the row-number column. */
  colIdx: number;
  columns: ColumnInfo[];
  /** Column name to its foreign key. */
  foreignKeys: Map<string, ForeignKeyInfo>;
  editingItems: MenuItem[];
  onViewJson: () => void;
  onClose: () => void;
  place: GridPlace;
}

/** The layout position of a pointer event, where the grid keeps its menu. */
export function menuPoint(event: { clientX: number; clientY: number }): { x: number; y: number } {
  const zoom = getZoomFactor();
  return { x: event.clientX / zoom, y: event.clientY / zoom };
}

export function gridContextMenuItems(props: Omit<GridContextMenuProps, 'x' | 'y' | 'onClose' | 'colIdx'>): MenuItem[] {
  const { row, columns, foreignKeys, place } = props;
  const names = columns.map((column) => column.name);
  const jumps: MenuItem[] = [];
  columns.forEach((column, colIdx) => {
    const foreignKey = foreignKeys.get(column.name);
    const value = row.values[colIdx];
    if (!foreignKey || value == null) return;
    jumps.push({
      label: foreignKeyJumpLabel(foreignKey, value),
      tone: 'link',
      icon: <ExternalLink size={13} aria-hidden="true" />,
      action: () => openForeignKeyTarget(place, foreignKey, value),
    });
  });
  return [
    { label: 'View as JSON', action: props.onViewJson },
    { label: 'Copy row as JSON', action: () => copyQuietly(JSON.stringify(rowToObject(names, row.values), null, 2)) },
    {
      label: 'Copy as INSERT',
      action: () => copyQuietly(insertStatementForRow(place.kind, place.schema, place.table, columns, row)),
    },
    ...props.editingItems,
    ...jumps,
  ];
}

export function GridContextMenu(props: GridContextMenuProps) {
  return <ContextMenu x={props.x} y={props.y} items={gridContextMenuItems(props)} onClose={props.onClose} label="Row actions" />;
}
