// A query result drawn as a bar, line, pie or scatter chart, with the label column and the value
// columns chosen automatically or by the user. Entry point: `ResultChart`. Invariants: it draws only
// the rows already received, at most `maxChartPoints` of them; names and values reach the page as
// React text or canvas text only.
import { useEffect, useMemo, useRef, useState } from 'react';
import { CustomSelect } from '../components/CustomSelect';
import type { CellValue } from '../lib/records';
import { getZoomFactor } from '../lib/zoom';
import { chartData, chartTypes, maxChartPoints, numericColumnOrder, sampleRows, type ChartType } from './chartData';
import { Chart } from './chartSetup';
import { SeriesPicker } from './SeriesPicker';
import './ResultChart.css';

export interface ResultChartProps {
  columns: string[];
  rows: CellValue[][];
}

const typeName = (type: ChartType) => type[0].toUpperCase() + type.slice(1);

function cssVariable(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value === '' ? fallback : value;
}

/**
 * Above this many points, animating every element, measuring every tick label, outlining bars
 * narrower than a pixel and drawing a marker on every line point would each hold the page.
 */
const largeChartPoints = 1000;

function chartOptions(type: ChartType, points: number) {
  const large = points > largeChartPoints;
  const text = cssVariable('--text-muted', '#a1a1aa');
  const grid = cssVariable('--border', 'rgba(255,255,255,0.08)');
  const family = cssVariable('--font-sans', "'Fira Sans', system-ui, sans-serif");
  const ticks = { color: text, font: { family, size: 12, weight: 400 as const }, ...(large && { sampleSize: 20 }) };
  const scales = type === 'pie' ? undefined : { x: { grid: { color: grid }, ticks }, y: { grid: { color: grid }, ticks } };
  const elements = large ? { bar: { borderWidth: 0 }, point: { radius: 0, hoverRadius: 3 } } : undefined;
  return {
    elements,
    responsive: true,
    animation: large ? (false as const) : undefined,
    normalized: large,
    maintainAspectRatio: false,
    devicePixelRatio: Math.min(4, window.devicePixelRatio * getZoomFactor()),
    plugins: {
      legend: { labels: { color: text, font: { family, size: 12, weight: 400 as const } } },
      title: { display: false },
      tooltip: { titleFont: { family, size: 13, weight: 500 as const }, bodyFont: { family, size: 13, weight: 400 as const } },
    },
    scales,
  };
}

export function ResultChart({ columns, rows }: ResultChartProps) {
  const [type, setType] = useState<ChartType>('bar');
  const [labelColumn, setLabelColumn] = useState('');
  const [valueColumns, setValueColumns] = useState<string[]>([]);
  const [resizes, setResizes] = useState(0);
  const canvas = useRef<HTMLCanvasElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const chart = useRef<Chart | null>(null);

  const numeric = useMemo(() => numericColumnOrder(columns, rows), [columns, rows]);
  const drawn = useMemo(() => sampleRows(rows), [rows]);
  const data = useMemo(
    () => chartData(type, columns, drawn, { labelColumn, valueColumns }, numeric),
    [type, columns, drawn, labelColumn, valueColumns, numeric],
  );
  const options = useMemo(() => chartOptions(type, drawn.length), [type, resizes, drawn.length]);

  useEffect(() => {
    const target = box.current;
    const bump = () => setResizes((count) => count + 1);
    // The observer reports the box once when it starts watching; only a change of size counts.
    let size = target ? `${target.clientWidth}x${target.clientHeight}` : '';
    const bumpOnChange = () => {
      const next = target ? `${target.clientWidth}x${target.clientHeight}` : '';
      if (next === size) return;
      size = next;
      bump();
    };
    window.addEventListener('resize', bump);
    const observer = typeof ResizeObserver === 'undefined' || !target ? null : new ResizeObserver(bumpOnChange);
    if (target) observer?.observe(target);
    return () => {
      window.removeEventListener('resize', bump);
      observer?.disconnect();
    };
  }, []);

  // The latest data and options, for a chart made after the render that asked for it.
  const latest = useRef({ data, options });
  latest.current = { data, options };

  // A new type makes a new chart; data and options of the same type are updated in place. The chart
  // is drawn in a task of its own, so that taking down the grid it replaces and drawing it do not
  // add up to one long task.
  useEffect(() => {
    const target = canvas.current;
    if (!target) return undefined;
    let created: Chart | null = null;
    const timer = window.setTimeout(() => {
      created = new Chart(target, { type, data: latest.current.data as never, options: latest.current.options as never });
      chart.current = created;
    }, 0);
    return () => {
      window.clearTimeout(timer);
      created?.destroy();
      chart.current = null;
    };
  }, [type]);

  useEffect(() => {
    const current = chart.current;
    if (!current) return;
    current.data = data as never;
    current.options = options as never;
    current.update();
  }, [data, options]);

  if (rows.length === 0 || columns.length === 0) return <div className="chart-empty">No data to display. Run a query first.</div>;

  return (
    <div className="chart-view">
      <div className="chart-controls">
        <div className="chart-types" role="group" aria-label="Chart type">
          {chartTypes.map((each) => (
            <button key={each} type="button" className={`chart-type-btn${each === type ? ' active' : ''}`} aria-pressed={each === type} onClick={() => setType(each)}>
              {typeName(each)}
            </button>
          ))}
        </div>
        <label className="chart-axis">
          <span className="chart-axis-label">X / Labels</span>
          <CustomSelect
            className="chart-axis-select"
            ariaLabel="X / Labels"
            value={labelColumn}
            options={[{ value: '', label: '— Auto —' }, ...columns.map((name) => ({ value: name, label: name }))]}
            onChange={setLabelColumn}
          />
        </label>
        {(type === 'bar' || type === 'line') && (
          <div className="chart-axis">
            <span className="chart-axis-label">Y / Values</span>
            <SeriesPicker options={numeric.map((index) => columns[index])} chosen={valueColumns} onChange={setValueColumns} />
          </div>
        )}
      </div>
      <div className="chart-canvas" ref={box}>
        <canvas ref={canvas} />
      </div>
      {drawn.length < rows.length && (
        <div className="chart-note" role="note">
          {`Showing ${drawn.length.toLocaleString()} of ${rows.length.toLocaleString()} rows, sampled evenly (first and last included); a chart draws at most ${maxChartPoints.toLocaleString()} points.`}
        </div>
      )}
    </div>
  );
}
