// What the table's data grid and the query result grid share: the pinned row-number column, the
// defaults of every data column and the grid options both set. Invariant: a grid differs from the
// other only in what it passes here (its column id, its row numbers, its extra column defaults).
import type { ColDef, ValueGetterFunc } from 'ag-grid-community';
import { shouldSuppressGridKey } from '../lib/gridCells';

/** The "#" column, pinned left at a fixed `width`: never sorted, resized, moved or edited. */
export function rowNumberColumn<Row>(colId: string, width: number, valueGetter: ValueGetterFunc<Row>): ColDef<Row> {
  return {
    colId,
    headerName: '#',
    width,
    minWidth: width,
    maxWidth: width,
    pinned: 'left',
    editable: false,
    sortable: false,
    resizable: false,
    suppressMovable: true,
    cellClass: 'grid-row-number',
    headerClass: 'grid-row-number',
    valueGetter,
  };
}

/**
 * The defaults of every column: resized and sorted from its header, no header menu, cell types
 * left to the grid's own columns, and Delete (outside an editor) and Backspace over selected rows
 * left to the view.
 */
export function sharedDefaultColumn<Row>(hasRowSelection: () => boolean): ColDef<Row> {
  return {
    resizable: true,
    sortable: true,
    suppressHeaderMenuButton: true,
    cellDataType: false,
    suppressKeyboardEvent: ({ editing, event }) => shouldSuppressGridKey({ editing, key: event.key, hasRowSelection: hasRowSelection() }),
  };
}

/** The options both grids give the grid library: the view's own context menu, no row animation, text selectable. */
export const sharedGridOptions = {
  preventDefaultOnContextMenu: true,
  animateRows: false,
  stopEditingWhenCellsLoseFocus: true,
  enableCellTextSelection: true,
} as const;
