// The tables of one schema as boxes of their columns, with a curve per foreign key, on a pannable,
// zoomable grid: the view of "erd" tabs. Tables can be dragged, filtered by name and the lines hidden.
// Invariants: names from the catalog are SVG text only, cut to their boxes with the whole name as
// a tooltip; only the latest request's answer is laid out; the view's zoom is on-screen pixels per
// diagram unit and its pan is in on-screen pixels, so a drag follows the pointer exactly; panning
// and zooming change one transform, so the table and line layers (memoised) are not drawn again
// for them; the window listeners of a drag end with the drag or with the view.
import { Link2, Link2Off, Maximize2, RefreshCw, ZoomIn, ZoomOut } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type WheelEvent } from 'react';
import { ViewError, ViewLoading } from '../components/ViewStatus';
import { api } from '../lib/api';
import type { ColumnInfo } from '../lib/records';
import { FilterField } from '../components/ColumnFilterField';
import { useCommandAnswer } from '../lib/useCommandAnswer';
import { getZoomFactor } from '../lib/zoom';
import {
  canvasSize,
  clampZoom,
  detailRegion,
  fitToView,
  headerHeight,
  layoutSchemaGraph,
  lowestZoom,
  matchesFilter,
  onScreen,
  reachesInto,
  relationLines,
  rowHeight,
  tableHeight,
  tableWidth,
  type PlacedTable,
  type Region,
  type View,
} from './diagramLayout';
import { ellipsize, shareRow } from './textFit';
import { useDiagramMeasures, type DiagramMeasures } from './textMeasure';
import './SchemaDiagram.css';

export interface SchemaDiagramProps {
  connectionId: string;
  database: string;
  schema: string;
}

const wheelStep = 0.1;
const buttonStep = 0.2;
const gridCell = 24;
const dimmedOpacity = 0.35;
const columnFontSize = 11;
// Below this size on screen a column's text cannot be read; its rows are then left out.
const readableTextPx = 4;
// The room of a table's name (12 units in from either edge), and of a column row between the
// name's start and the type's right end, less a gap that keeps the two apart.
const nameRoom = tableWidth - 2 * 12;
const columnNameX = 24;
const columnTypeEnd = 228;
const rowGapUnits = 8;
const rowRoom = columnTypeEnd - columnNameX - rowGapUnits;

type PressTable = (index: number, event: ReactMouseEvent) => void;

/** A text cut to its room; when it was cut, the whole text is its tooltip. */
function FittedText({
  text,
  shown,
  className,
  x,
  y,
  anchorEnd = false,
}: {
  text: string;
  shown: string;
  className: string;
  x: number;
  y: number;
  anchorEnd?: boolean;
}) {
  const drawn = (
    <text className={className} x={x} y={y} textAnchor={anchorEnd ? 'end' : undefined}>
      {shown}
    </text>
  );
  if (shown === text) return drawn;
  return (
    <g className="erd-cut">
      <title>{text}</title>
      {drawn}
    </g>
  );
}

function ColumnRow({ column, at, marker, measures }: { column: ColumnInfo; at: number; marker: string | null; measures: DiagramMeasures }) {
  const room = shareRow(measures.columnName(column.name), measures.columnType(column.data_type), rowRoom);
  return (
    <g className="erd-column" transform={`translate(0, ${headerHeight + rowHeight * at})`}>
      {marker && <rect className={marker} x={6} y={3} width={12} height={12} rx={2} />}
      <FittedText text={column.name} shown={ellipsize(column.name, room.name, measures.columnName)} className="erd-column-name" x={columnNameX} y={15} />
      <FittedText
        text={column.data_type}
        shown={ellipsize(column.data_type, room.type, measures.columnType)}
        className="erd-column-type"
        x={columnTypeEnd}
        y={15}
        anchorEnd
      />
    </g>
  );
}

interface TableBoxProps {
  table: PlacedTable;
  index: number;
  dimmed: boolean;
  /** Whether the column rows are drawn. */
  detailed: boolean;
  measures: DiagramMeasures;
  onPress: PressTable;
}

const TableBox = memo(function TableBox({ table, index, dimmed, detailed, measures, onPress }: TableBoxProps) {
  const startsKey = new Set(table.foreignKeys.map((foreignKey) => foreignKey.column));
  return (
    <g
      className="erd-table"
      data-table={table.name}
      transform={`translate(${table.x}, ${table.y})`}
      opacity={dimmed ? dimmedOpacity : 1}
      onMouseDown={(event) => onPress(index, event)}
    >
      <rect className="erd-table-box" width={tableWidth} height={tableHeight(table)} rx={8} />
      <FittedText text={table.name} shown={ellipsize(table.name, nameRoom, measures.tableName)} className="erd-table-name" x={12} y={20} />
      {detailed &&
        table.columns.map((column, at) => (
          <ColumnRow
            key={column.name}
            column={column}
            at={at}
            marker={column.is_primary_key ? 'erd-key-primary' : startsKey.has(column.name) ? 'erd-key-foreign' : null}
            measures={measures}
          />
        ))}
    </g>
  );
});

interface TablesLayerProps {
  tables: PlacedTable[];
  filter: string;
  /** Where the column rows are drawn; none at all when null. */
  detail: Region | null | 'everywhere';
  measures: DiagramMeasures;
  onPress: PressTable;
}

const TablesLayer = memo(function TablesLayer({ tables, filter, detail, measures, onPress }: TablesLayerProps) {
  const detailed = (table: PlacedTable) => detail === 'everywhere' || (detail !== null && reachesInto(table, detail));
  return (
    <g className="erd-tables">
      {tables.map((table, index) => (
        <TableBox
          key={table.name}
          table={table}
          index={index}
          dimmed={!matchesFilter(table.name, filter)}
          detailed={detailed(table)}
          measures={measures}
          onPress={onPress}
        />
      ))}
    </g>
  );
});

const LinesLayer = memo(function LinesLayer({ tables, filter }: { tables: PlacedTable[]; filter: string }) {
  const lines = useMemo(() => relationLines(tables, filter), [tables, filter]);
  return (
    <g className="erd-lines">
      {lines.map((line) => (
        <path key={line.key} className="erd-line" d={line.path} markerStart="url(#erd-crow-foot)" markerEnd="url(#erd-one-line)" />
      ))}
    </g>
  );
});

function Markers() {
  return (
    <defs>
      <pattern id="erd-grid" width={gridCell} height={gridCell} patternUnits="userSpaceOnUse">
        <path className="erd-grid-line" d={`M ${gridCell} 0 L 0 0 0 ${gridCell}`} />
      </pattern>
      <marker id="erd-crow-foot" markerWidth={8} markerHeight={8} refX={7} refY={4} orient="auto">
        <path className="erd-marker" d="M 0 0 L 0 8 M 4 0 L 4 8" />
      </marker>
      <marker id="erd-one-line" markerWidth={6} markerHeight={8} refX={0} refY={4} orient="auto">
        <path className="erd-marker" d="M 0 0 L 0 8" />
      </marker>
    </defs>
  );
}

/** The size of the canvas element on screen, followed while it changes. */
function useElementSize() {
  const [size, setSize] = useState({ width: 0, height: 0 });
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback((element: HTMLDivElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!element) return;
    const measure = () => setSize({ width: element.clientWidth, height: element.clientHeight });
    observer.current = new ResizeObserver(measure);
    observer.current.observe(element);
    measure();
  }, []);
  return { ref, size };
}

/**
 * Follows the mouse anywhere in the window from a press until the release, its movement given in
 * the page's own pixels (the pointer's, divided by the interface's zoom).
 */
function followMouse(start: ReactMouseEvent, move: (dx: number, dy: number) => void, end: () => void): () => void {
  const zoom = getZoomFactor();
  const onMove = (event: MouseEvent) => move((event.clientX - start.clientX) / zoom, (event.clientY - start.clientY) / zoom);
  const stop = () => {
    window.removeEventListener('mousemove', onMove);
    window.removeEventListener('mouseup', stop);
    end();
  };
  window.addEventListener('mousemove', onMove);
  window.addEventListener('mouseup', stop);
  return stop;
}

export function SchemaDiagram({ connectionId, database, schema }: SchemaDiagramProps) {
  const { value: graph, loading, error, reload } = useCommandAnswer(() => api.getSchemaGraph(connectionId, database, schema), [connectionId, database, schema]);
  const [tables, setTables] = useState<PlacedTable[]>([]);
  const [view, setView] = useState<View>({ zoom: 1, pan: { x: 0, y: 0 } });
  const [filter, setFilter] = useState('');
  const [linesShown, setLinesShown] = useState(true);
  const [gesture, setGesture] = useState<'none' | 'drag' | 'pan'>('none');
  const zoomRef = useRef(view.zoom);
  zoomRef.current = view.zoom;
  const stopGesture = useRef<(() => void) | null>(null);
  const canvasBox = useElementSize();
  const measures = useDiagramMeasures();

  // Each answer is laid out anew; dragged positions go with the old one.
  useEffect(() => setTables(graph ? layoutSchemaGraph(graph) : []), [graph]);
  useEffect(() => () => stopGesture.current?.(), []);

  const tablesRef = useRef(tables);
  tablesRef.current = tables;

  const begin = useCallback((event: ReactMouseEvent, kind: 'drag' | 'pan', move: (dx: number, dy: number) => void) => {
    stopGesture.current?.();
    setGesture(kind);
    stopGesture.current = followMouse(event, move, () => {
      stopGesture.current = null;
      setGesture('none');
    });
  }, []);

  const pressTable = useCallback<PressTable>(
    (index, event) => {
      if (event.button !== 0) return;
      event.stopPropagation();
      event.preventDefault();
      const { x, y } = tablesRef.current[index];
      const zoom = zoomRef.current;
      begin(event, 'drag', (dx, dy) => setTables((now) => now.map((table, at) => (at === index ? { ...table, x: x + dx / zoom, y: y + dy / zoom } : table))));
    },
    [begin],
  );

  const pressBackground = (event: ReactMouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const { x, y } = view.pan;
    begin(event, 'pan', (dx, dy) => setView((now) => ({ ...now, pan: { x: x + dx, y: y + dy } })));
  };

  const canvas = canvasSize(tables);
  const lowest = lowestZoom(canvas, canvasBox.size);
  const zoomBy = (step: number) => setView((now) => ({ ...now, zoom: clampZoom(now.zoom + step, lowest) }));
  const onWheel = (event: WheelEvent) => zoomBy(event.deltaY > 0 ? -wheelStep : wheelStep);
  // The fit is worked out on the canvas as a view box and then put in on-screen terms, so it shows
  // what that view box would: the tables at 80 % of the element, centred.
  const fit = () => {
    const fitted = fitToView(tables);
    if (fitted) setView(onScreen(fitted, canvas, canvasBox.size));
  };

  // Column rows are drawn only where they can be read, and only near the part on screen, which keeps
  // a diagram of a thousand tables quick to draw and to pan at 100 %. The region keeps its identity
  // while its snapped edges stay, so most pans do not draw the tables again.
  const readable = view.zoom * columnFontSize >= readableTextPx;
  const region = readable ? detailRegion(view, canvasBox.size) : null;
  const regionKey = region ? `${region.left} ${region.top} ${region.right} ${region.bottom}` : String(readable);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `regionKey` stands for `readable` and `region`, by value
  const detail = useMemo<Region | null | 'everywhere'>(() => (readable ? (region ?? 'everywhere') : null), [regionKey]);

  if (loading) return <ViewLoading text="Loading schema…" size={32} className="erd-loading" />;
  if (error !== null) {
    return (
      <ViewError text={error}>
        <button type="button" className="btn-primary" onClick={reload}>
          Retry
        </button>
      </ViewError>
    );
  }

  const { width, height } = canvas;
  const cursor = gesture === 'none' ? 'default' : 'grabbing';
  return (
    <div className="schema-diagram">
      <div className="erd-toolbar">
        <FilterField type="search" value={filter} onChange={setFilter} placeholder="Filter tables…" label="Filter tables" className="erd-search" />
        <div className="erd-zoom" role="group" aria-label="Zoom">
          <button type="button" className="erd-button" title="Zoom out" aria-label="Zoom out" onClick={() => zoomBy(-buttonStep)}>
            <ZoomOut size={14} aria-hidden="true" />
          </button>
          <span className="erd-zoom-value">{`${Math.round(view.zoom * 100)}%`}</span>
          <button type="button" className="erd-button" title="Zoom in" aria-label="Zoom in" onClick={() => zoomBy(buttonStep)}>
            <ZoomIn size={14} aria-hidden="true" />
          </button>
        </div>
        <button type="button" className="erd-button" title="Fit diagram to view" aria-label="Fit diagram to view" onClick={fit}>
          <Maximize2 size={14} aria-hidden="true" />
        </button>
        <button type="button" className="erd-button" title="Reset zoom and pan" onClick={() => setView({ zoom: 1, pan: { x: 0, y: 0 } })}>
          1:1
        </button>
        <button
          type="button"
          className={linesShown ? 'erd-button erd-button-active' : 'erd-button'}
          title={linesShown ? 'Hide relationship lines' : 'Show relationship lines'}
          aria-label={linesShown ? 'Hide relationship lines' : 'Show relationship lines'}
          aria-pressed={linesShown}
          onClick={() => setLinesShown((shown) => !shown)}
        >
          {linesShown ? <Link2 size={14} aria-hidden="true" /> : <Link2Off size={14} aria-hidden="true" />}
        </button>
        <button type="button" className="erd-button" title="Reload schema" aria-label="Reload schema" onClick={reload}>
          <RefreshCw size={14} aria-hidden="true" />
        </button>
      </div>
      <div className="erd-canvas" ref={canvasBox.ref} style={{ cursor }} onWheel={onWheel}>
        {/* No view box: one user unit is one pixel of the page, and the whole element is the
            panning handle, beyond the grid's edges too. */}
        <svg
          className="erd-svg"
          role="img"
          aria-label={`Diagram of ${schema}`}
          style={{ cursor: gesture === 'pan' ? 'grabbing' : 'grab' }}
          onMouseDown={pressBackground}
        >
          <Markers />
          <g className="erd-viewport" transform={`translate(${view.pan.x}, ${view.pan.y}) scale(${view.zoom})`}>
            <rect className="erd-background" width={width} height={height} fill="url(#erd-grid)" />
            {linesShown && <LinesLayer tables={tables} filter={filter} />}
            <TablesLayer tables={tables} filter={filter} detail={detail} measures={measures} onPress={pressTable} />
          </g>
        </svg>
      </div>
    </div>
  );
}
