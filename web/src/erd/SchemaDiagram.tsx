// The tables of one schema as boxes of their columns, with a curve per foreign key, on a pannable,
// zoomable grid: the view of "erd" tabs. Tables can be dragged, filtered by name and the lines hidden.
// Invariants: names from the catalog are SVG text only; only the latest request's answer is laid
// out; panning and zooming change one transform, so the table and line layers (memoised) are not
// drawn again for them; the window listeners of a drag end with the drag or with the view.
import { Link2, Link2Off, Maximize2, RefreshCw, ZoomIn, ZoomOut } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type WheelEvent } from 'react';
import { ViewError, ViewLoading } from '../components/ViewStatus';
import { api } from '../lib/api';
import { FilterField } from '../table/ColumnFilterField';
import { useCommandAnswer } from '../lib/useCommandAnswer';
import {
  canvasSize,
  clampZoom,
  fitToView,
  headerHeight,
  layoutSchemaGraph,
  matchesFilter,
  relationLines,
  rowHeight,
  tableHeight,
  tableWidth,
  type PlacedTable,
  type View,
} from './diagramLayout';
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
// Below this size on screen a column's text cannot be read; its rows are then left out, which keeps
// a diagram of a thousand tables quick to draw and to pan.
const readableTextPx = 4;

type PressTable = (index: number, event: ReactMouseEvent) => void;

interface TableBoxProps {
  table: PlacedTable;
  index: number;
  dimmed: boolean;
  /** Whether the column rows are drawn. */
  detailed: boolean;
  onPress: PressTable;
}

const TableBox = memo(function TableBox({ table, index, dimmed, detailed, onPress }: TableBoxProps) {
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
      <text className="erd-table-name" x={12} y={20}>
        {table.name}
      </text>
      {detailed && table.columns.map((column, at) => {
        const marker = column.is_primary_key ? 'erd-key-primary' : startsKey.has(column.name) ? 'erd-key-foreign' : null;
        return (
          <g key={column.name} className="erd-column" transform={`translate(0, ${headerHeight + rowHeight * at})`}>
            {marker && <rect className={marker} x={6} y={3} width={12} height={12} rx={2} />}
            <text className="erd-column-name" x={24} y={15}>
              {column.name}
            </text>
            <text className="erd-column-type" x={228} y={15} textAnchor="end">
              {column.data_type}
            </text>
          </g>
        );
      })}
    </g>
  );
});

const TablesLayer = memo(function TablesLayer(props: { tables: PlacedTable[]; filter: string; detailed: boolean; onPress: PressTable }) {
  const { tables, filter, detailed, onPress } = props;
  return (
    <g className="erd-tables">
      {tables.map((table, index) => (
        <TableBox key={table.name} table={table} index={index} dimmed={!matchesFilter(table.name, filter)} detailed={detailed} onPress={onPress} />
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

/** Follows the mouse anywhere in the window from a press until the release. */
function followMouse(start: ReactMouseEvent, move: (dx: number, dy: number) => void, end: () => void): () => void {
  const onMove = (event: MouseEvent) => move(event.clientX - start.clientX, event.clientY - start.clientY);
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
  const { value: graph, loading, error, reload } = useCommandAnswer(
    () => api.getSchemaGraph(connectionId, database, schema),
    [connectionId, database, schema],
  );
  const [tables, setTables] = useState<PlacedTable[]>([]);
  const [view, setView] = useState<View>({ zoom: 1, pan: { x: 0, y: 0 } });
  const [filter, setFilter] = useState('');
  const [linesShown, setLinesShown] = useState(true);
  const [gesture, setGesture] = useState<'none' | 'drag' | 'pan'>('none');
  const zoomRef = useRef(view.zoom);
  zoomRef.current = view.zoom;
  const stopGesture = useRef<(() => void) | null>(null);
  const canvasBox = useElementSize();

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
      begin(event, 'drag', (dx, dy) =>
        setTables((now) => now.map((table, at) => (at === index ? { ...table, x: x + dx / zoom, y: y + dy / zoom } : table))),
      );
    },
    [begin],
  );

  const pressBackground = (event: ReactMouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const { x, y } = view.pan;
    begin(event, 'pan', (dx, dy) => setView((now) => ({ ...now, pan: { x: x + dx, y: y + dy } })));
  };

  const zoomBy = (step: number) => setView((now) => ({ ...now, zoom: clampZoom(now.zoom + step) }));
  const onWheel = (event: WheelEvent) => zoomBy(event.deltaY > 0 ? -wheelStep : wheelStep);
  const fit = () => {
    const fitted = fitToView(tables);
    if (fitted) setView(fitted);
  };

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

  const { width, height } = canvasSize(tables);
  // The view box is scaled to fit the canvas element, then the zoom applies.
  const screenScale = Math.min(canvasBox.size.width / width, canvasBox.size.height / height) * view.zoom;
  const detailed = screenScale * columnFontSize >= readableTextPx;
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
        <svg className="erd-svg" viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="xMidYMid meet" role="img" aria-label={`Diagram of ${schema}`}>
          <Markers />
          <g className="erd-viewport" transform={`translate(${view.pan.x}, ${view.pan.y}) scale(${view.zoom})`}>
            <rect
              className="erd-background"
              width={width}
              height={height}
              fill="url(#erd-grid)"
              style={{ cursor: gesture === 'pan' ? 'grabbing' : 'grab' }}
              onMouseDown={pressBackground}
            />
            {linesShown && <LinesLayer tables={tables} filter={filter} />}
            <TablesLayer tables={tables} filter={filter} detailed={detailed} onPress={pressTable} />
          </g>
        </svg>
      </div>
    </div>
  );
}
