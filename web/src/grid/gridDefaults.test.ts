// Both grids start with the same fixed row-number column and give every column the same defaults:
// the table's data grid and the query result grid side by side, each with its own column id.
import type { ColDef, SuppressKeyboardEventParams } from 'ag-grid-community';
import { describe, expect, it } from 'vitest';
import { resultColumnDefs, resultDefaultColumn, rowNumberColumnId as resultNumberId, type ResultRulesRef } from '../console/results/resultColumns';
import { buildColumnDefs, defaultColumnDef, rowNumberColumnId as gridNumberId, type RulesRef } from './gridColumns';

const gridRules = (selected: number) =>
  ({ current: { selectedKeys: new Set(Array.from({ length: selected }, (_, index) => `k${index}`)) } }) as unknown as RulesRef;
const resultRules = (selected: number) => ({ current: { hasRowSelection: selected > 0 } }) as unknown as ResultRulesRef;

const grids: [name: string, colId: string, numberColumn: (width: number) => ColDef, defaults: (selected: number) => ColDef][] = [
  ['data grid', gridNumberId, (width) => buildColumnDefs([], new Map(), gridRules(0), width)[0], (selected) => defaultColumnDef(gridRules(selected))],
  [
    'result grid',
    resultNumberId,
    (width) => resultColumnDefs([], [], new Map(), false, resultRules(0), width)[0],
    (selected) => resultDefaultColumn(resultRules(selected)),
  ],
];

const keyDown = (key: string, editing = false) => ({ editing, event: { key } }) as unknown as SuppressKeyboardEventParams;

describe.each(grids)('the %s', (_, colId, numberColumn, defaults) => {
  it('pins a "#" column of exactly the given width that nothing sorts, resizes, moves or edits', () => {
    expect(numberColumn(72)).toMatchObject({
      colId,
      headerName: '#',
      width: 72,
      minWidth: 72,
      maxWidth: 72,
      pinned: 'left',
      editable: false,
      sortable: false,
      resizable: false,
      suppressMovable: true,
      cellClass: 'grid-row-number',
      headerClass: 'grid-row-number',
    });
  });

  it('never lets the grid clear a cell on Delete, and lets the view have Backspace only while rows are selected', () => {
    expect(defaults(0)).toMatchObject({ resizable: true, sortable: true, suppressHeaderMenuButton: true, cellDataType: false });
    const suppressed = (selected: number, key: string, editing?: boolean) => defaults(selected).suppressKeyboardEvent!(keyDown(key, editing));
    expect([
      suppressed(2, 'Delete'),
      suppressed(2, 'Backspace'),
      suppressed(0, 'Delete'),
      suppressed(0, 'Backspace'),
      suppressed(2, 'Delete', true),
      suppressed(2, 'Enter'),
    ]).toEqual([true, true, true, false, false, false]);
  });
});
