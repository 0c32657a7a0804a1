// The diagram's grid layout, canvas, fit and relationship curves.
import { describe, expect, it } from 'vitest';
import { columnInfo } from '../../tests/fixtures/catalogRecords';
import type { ForeignKeyInfo, SchemaGraphTable } from '../lib/records';
import {
  canvasSize,
  clampZoom,
  detailRegion,
  fitToView,
  layoutSchemaGraph,
  lowestZoom,
  onScreen,
  reachesInto,
  relationLines,
  tableHeight,
} from './diagramLayout';

const foreignKey = (column: string, referenced_table: string, referenced_column: string): ForeignKeyInfo => ({
  name: `${column}_fk`,
  column,
  referenced_table,
  referenced_column,
  on_delete: 'NO ACTION',
  on_update: 'NO ACTION',
});

const graphTable = (name: string, columns: string[], foreign_keys: ForeignKeyInfo[] = []): SchemaGraphTable => ({
  table: { name, schema: 'public', table_type: 'BASE TABLE' },
  columns: columns.map((column) => columnInfo(column)),
  foreign_keys,
});

describe('layout', () => {
  it('lays 10 tables out in 4 columns and 3 rows, each row 100 below the tallest table of the one before', () => {
    const graph = Array.from({ length: 10 }, (_, at) =>
      graphTable(
        `t${at}`,
        Array.from({ length: at === 1 ? 5 : 2 }, (_, c) => `c${c}`),
      ),
    );
    const placed = layoutSchemaGraph(graph);
    expect(placed.map(({ x, y }) => [x, y])).toEqual([
      [24, 24],
      [364, 24],
      [704, 24],
      [1044, 24],
      [24, 254],
      [364, 254],
      [704, 254],
      [1044, 254],
      [24, 424],
      [364, 424],
    ]);
    // The last row ends at 424 + 70 + 24 = 518, under the 600 of the smallest canvas.
    expect(canvasSize(placed)).toEqual({ width: 1044 + 240 + 24, height: 600 });
    expect(layoutSchemaGraph([])).toEqual([]);
  });

  it('gives a table without columns only its 30-unit header', () => {
    expect(tableHeight({ columns: [] })).toBe(30);
    expect(canvasSize(layoutSchemaGraph([graphTable('lonely', [])]))).toEqual({ width: 800, height: 600 });
  });

  it('fits one table of 5 columns centred, and keeps zoom within 0.3 and 8', () => {
    const placed = layoutSchemaGraph([graphTable('t', ['a', 'b', 'c', 'd', 'e'])]);
    const zoom = Math.min((800 * 0.8) / 288, (600 * 0.8) / 178, 8);
    expect(fitToView(placed)).toEqual({ zoom, pan: { x: 400 - zoom * (24 + 120), y: 300 - zoom * (24 + 65) } });
    expect(fitToView([])).toBeNull();
    expect([clampZoom(7.9 + 0.2), clampZoom(0.35 - 0.1), clampZoom(1.2)]).toEqual([8, 0.3, 1.2]);
  });
});

describe('the view on screen', () => {
  const canvas = { width: 800, height: 600 };

  it('shows a view of the canvas as a view box fitted and centred in the element, in the element’s pixels', () => {
    // 1000 by 600: the canvas fits at scale 1, 100 pixels to spare on either side.
    expect(onScreen({ zoom: 2, pan: { x: 10, y: -20 } }, canvas, { width: 1000, height: 600 })).toEqual({ zoom: 2, pan: { x: 110, y: -20 } });
    // 400 by 600: at scale 0.5, 150 pixels to spare above and below.
    expect(onScreen({ zoom: 2, pan: { x: 10, y: -20 } }, canvas, { width: 400, height: 600 })).toEqual({ zoom: 1, pan: { x: 5, y: 140 } });
    // Not measured yet: the element counts as the canvas.
    expect(onScreen({ zoom: 2, pan: { x: 10, y: -20 } }, canvas, { width: 0, height: 0 })).toEqual({ zoom: 2, pan: { x: 10, y: -20 } });
  });

  it('lets a canvas larger than the element be zoomed out to 0.3 of its whole view', () => {
    expect(lowestZoom(canvas, { width: 1600, height: 1200 })).toBe(0.3);
    expect(lowestZoom({ width: 8000, height: 6000 }, { width: 800, height: 600 })).toBeCloseTo(0.03, 10);
    expect(clampZoom(0.1 - 0.1, 0.03)).toBe(0.03);
  });
});

describe('the region drawn in full', () => {
  const element = { width: 1000, height: 600 };

  it('covers the part on screen with at least half a screen around it, and keeps its edges over a short pan', () => {
    const region = detailRegion({ zoom: 1, pan: { x: -1200, y: 0 } }, element)!;
    expect(region).toEqual({ left: 500, top: -300, right: 3000, bottom: 1200 });
    expect(detailRegion({ zoom: 1, pan: { x: -1450, y: -250 } }, element)).toEqual(region);
    // At 50 % a screen holds twice the units.
    expect(detailRegion({ zoom: 0.5, pan: { x: 0, y: 0 } }, element)).toEqual({ left: -1000, top: -600, right: 4000, bottom: 2400 });
    expect(detailRegion({ zoom: 1, pan: { x: 0, y: 0 } }, { width: 0, height: 0 })).toBeNull();
  });

  it('holds the tables whose box reaches into it', () => {
    const [near, far] = layoutSchemaGraph([graphTable('near', ['a']), graphTable('far', ['a'])]).map((table, at) => ({ ...table, x: at === 0 ? 2900 : 3000 }));
    const region = { left: 500, top: -300, right: 3000, bottom: 1200 };
    expect([reachesInto(near, region), reachesInto(far, region), reachesInto(far, null)]).toEqual([true, false, true]);
  });
});

describe('relationship lines', () => {
  const graph = [
    graphTable('customers', ['id', 'name']),
    graphTable(
      'orders',
      ['id', 'customer_id', 'parent_id'],
      [
        foreignKey('customer_id', 'customers', 'id'),
        foreignKey('parent_id', 'orders', 'id'),
        foreignKey('customer_id', 'elsewhere', 'id'),
        foreignKey('customer_id', 'customers', 'missing'),
      ],
    ),
  ];
  const placed = layoutSchemaGraph(graph);

  it('draws one curve per key whose table and columns are on the diagram, a self-reference from the right edge back to the left', () => {
    expect(relationLines(placed, '').map((line) => line.path)).toEqual(['M 604 84 C 314 84, 314 64, 24 64', 'M 604 104 C 484 104, 484 64, 364 64']);
  });

  it('finds a target named with its schema, and none named with another schema', () => {
    const qualified = layoutSchemaGraph([
      graphTable('customers', ['id']),
      graphTable('orders', ['customer_id'], [foreignKey('customer_id', 'public.customers', 'id'), foreignKey('customer_id', 'sales.customers', 'id')]),
    ]);
    expect(relationLines(qualified, '').map((line) => line.path)).toEqual(['M 604 64 C 314 64, 314 64, 24 64']);
  });

  it('drops the lines of a table the filter hides', () => {
    expect(relationLines(placed, ' ORD ').map((line) => line.path)).toEqual(['M 604 104 C 484 104, 484 64, 364 64']);
    expect(relationLines(placed, 'cust')).toEqual([]);
  });
});
