// The schema diagram's geometry: tables placed on a square-ish grid in the answer's order, the
// canvas that holds them, the view that fits them, and the curve of each foreign key.
// Invariant: pure functions of the tables; every unit is a diagram unit (before zoom and pan),
// except in the views on screen, whose pan is in the element's pixels.
import type { ColumnInfo, ForeignKeyInfo, SchemaGraphTable } from '../lib/records';

export const tableWidth = 240;
export const rowHeight = 20;
export const headerHeight = 30;
export const margin = 24;
export const rowGap = 100;
export const columnPitch = 340;
export const minZoom = 0.3;
export const maxZoom = 8;
export const minCanvas = { width: 800, height: 600 };

export interface PlacedTable {
  name: string;
  schema: string;
  columns: ColumnInfo[];
  foreignKeys: ForeignKeyInfo[];
  x: number;
  y: number;
}

export const tableHeight = (table: { columns: readonly unknown[] }) => headerHeight + rowHeight * table.columns.length;

export const clampZoom = (zoom: number, lowest = minZoom) => Math.min(maxZoom, Math.max(lowest, zoom));

export function layoutSchemaGraph(graph: readonly SchemaGraphTable[]): PlacedTable[] {
  if (graph.length === 0) return [];
  const columnCount = Math.max(1, Math.ceil(Math.sqrt(graph.length)));
  const rowStarts: number[] = [];
  let y = margin;
  for (let start = 0; start < graph.length; start += columnCount) {
    rowStarts.push(y);
    const row = graph.slice(start, start + columnCount);
    y += Math.max(...row.map((entry) => tableHeight(entry))) + rowGap;
  }
  return graph.map((entry, index) => ({
    name: entry.table.name,
    schema: entry.table.schema,
    columns: entry.columns,
    foreignKeys: entry.foreign_keys,
    x: margin + columnPitch * (index % columnCount),
    y: rowStarts[Math.floor(index / columnCount)],
  }));
}

/** The view box: every table with a margin, and never smaller than the minimum canvas. */
export function canvasSize(tables: readonly PlacedTable[]): { width: number; height: number } {
  let width = minCanvas.width;
  let height = minCanvas.height;
  for (const table of tables) {
    width = Math.max(width, table.x + tableWidth + margin);
    height = Math.max(height, table.y + tableHeight(table) + margin);
  }
  return { width, height };
}

export interface View {
  zoom: number;
  pan: { x: number; y: number };
}

/** The zoom and pan that show every table centred in the canvas as a view box; null without tables. */
export function fitToView(tables: readonly PlacedTable[]): View | null {
  if (tables.length === 0) return null;
  const left = Math.min(...tables.map((table) => table.x));
  const top = Math.min(...tables.map((table) => table.y));
  const right = Math.max(...tables.map((table) => table.x + tableWidth));
  const bottom = Math.max(...tables.map((table) => table.y + tableHeight(table)));
  const { width, height } = canvasSize(tables);
  const zoom = clampZoom(Math.min((width * 0.8) / (right - left + 2 * margin), (height * 0.8) / (bottom - top + 2 * margin), maxZoom));
  return { zoom, pan: { x: width / 2 - zoom * ((left + right) / 2), y: height / 2 - zoom * ((top + bottom) / 2) } };
}

export interface Size {
  width: number;
  height: number;
}

/**
 * The scale at which the whole canvas fits the element, centred: what the diagram's own units
 * would be on screen with the canvas as a view box shown "meet". An element not yet measured
 * counts as the canvas itself.
 */
export function wholeCanvasScale(canvas: Size, element: Size): number {
  if (!(element.width > 0 && element.height > 0)) return 1;
  return Math.min(element.width / canvas.width, element.height / canvas.height);
}

/**
 * A view of the canvas as a view box (zoom and pan in diagram units, the box shown "meet" in the
 * element) as the same picture in the element's own pixels, where a zoom of 1 is one pixel per unit.
 */
export function onScreen(view: View, canvas: Size, element: Size): View {
  const scale = wholeCanvasScale(canvas, element);
  const measured = element.width > 0 && element.height > 0;
  const left = measured ? (element.width - scale * canvas.width) / 2 : 0;
  const top = measured ? (element.height - scale * canvas.height) / 2 : 0;
  return { zoom: scale * view.zoom, pan: { x: left + scale * view.pan.x, y: top + scale * view.pan.y } };
}

/**
 * The smallest zoom on screen: 0.3 of one pixel per unit, or of the whole canvas's scale when the
 * canvas is larger than the element, so that a fitted large diagram can still be zoomed out of.
 */
export function lowestZoom(canvas: Size, element: Size): number {
  return minZoom * Math.min(1, wholeCanvasScale(canvas, element));
}

/** A rectangle of the diagram, in diagram units. */
export interface Region {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * The part of the diagram whose tables are drawn in full for a view on screen: what the element
 * shows, widened by at least half a screen on every side and snapped to half-screen steps, so that a
 * pan changes it only now and then. Null (everything) while the element is not measured.
 */
export function detailRegion(view: View, element: Size): Region | null {
  if (!(element.width > 0 && element.height > 0)) return null;
  const width = element.width / view.zoom;
  const height = element.height / view.zoom;
  const snap = (start: number, step: number) => Math.floor(start / step) * step - step;
  const left = snap(-view.pan.x / view.zoom, width / 2);
  const top = snap(-view.pan.y / view.zoom, height / 2);
  return { left, top, right: left + 2.5 * width, bottom: top + 2.5 * height };
}

/** Whether a placed table's box reaches into the region (every table reaches into no region). */
export function reachesInto(table: PlacedTable, region: Region | null): boolean {
  if (!region) return true;
  return table.x < region.right && table.x + tableWidth > region.left && table.y < region.bottom && table.y + tableHeight(table) > region.top;
}

/** Whether a table's name holds the trimmed, lower-cased filter; every table matches an empty one. */
export function matchesFilter(name: string, filter: string): boolean {
  const needle = filter.trim().toLowerCase();
  return needle === '' || name.toLowerCase().includes(needle);
}

export interface RelationLine {
  key: string;
  path: string;
}

/**
 * One curve per foreign key whose target table and both columns are on the diagram (and, while a
 * filter is active, whose two tables both match it): from the source column's row on the source's
 * right edge to the target column's row on the target's left edge.
 */
export function relationLines(tables: readonly PlacedTable[], filter: string): RelationLine[] {
  // Targets come as bare names, or (SQL Server) as "schema.table".
  const byName = new Map(tables.map((table) => [`${table.schema}.${table.name}`, table]));
  for (const table of tables) byName.set(table.name, table);
  const lines: RelationLine[] = [];
  for (const source of tables) {
    source.foreignKeys.forEach((foreignKey, index) => {
      const target = byName.get(foreignKey.referenced_table);
      if (!target) return;
      if (!matchesFilter(source.name, filter) || !matchesFilter(target.name, filter)) return;
      const from = source.columns.findIndex((column) => column.name === foreignKey.column);
      const to = target.columns.findIndex((column) => column.name === foreignKey.referenced_column);
      if (from < 0 || to < 0) return;
      const x1 = source.x + tableWidth;
      const y1 = source.y + headerHeight + rowHeight * from + rowHeight / 2;
      const x2 = target.x;
      const y2 = target.y + headerHeight + rowHeight * to + rowHeight / 2;
      const middle = (x1 + x2) / 2;
      lines.push({ key: `${source.name}\u0000${index}`, path: `M ${x1} ${y1} C ${middle} ${y1}, ${middle} ${y2}, ${x2} ${y2}` });
    });
  }
  return lines;
}
