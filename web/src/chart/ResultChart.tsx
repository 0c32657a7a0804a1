// A query result drawn as a bar, line, pie or scatter chart, with the label column and the value
// columns chosen automatically or by the user. Entry point: `ResultChart`. Invariants: it draws only
// the rows already received, at most `chartPointLimit` of them for the type; names and values reach the page as
// React text or canvas text only.
import { useEffect, useMemo, useRef, useState } from 'react';
import { CustomSelect } from '../components/CustomSelect';
import type { CellValue } from '../lib/records';
import { chartData, chartPointLimit, chartPointNoun, chartTypes, numericColumnOrder, sampleRows, type ChartType } from './chartData';
import { chartOptions, legendLimit, unparsedData } from './chartOptions';
import { Chart } from './chartSetup';
import { SeriesPicker } from './SeriesPicker';
import './ResultChart.css';

export interface ResultChartProps {
  columns: string[];
  rows: CellValue[][];
}

const typeName = (type: ChartType) => type[0].toUpperCase() + type.slice(1);

export function ResultChart({ columns, rows }: ResultChartProps) {
  const [type, setType] = useState<ChartType>('bar');
  const [labelColumn, setLabelColumn] = useState('');
  const [valueColumns, setValueColumns] = useState<string[]>([]);
  const [resizes, setResizes] = useState(0);
  const canvas = useRef<HTMLCanvasElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const chart = useRef<Chart | null>(null);

  const numeric = useMemo(() => numericColumnOrder(columns, rows), [columns, rows]);
  const drawn = useMemo(() => sampleRows(rows, chartPointLimit[type]), [rows, type]);
  const data = useMemo(
    () => unparsedData(type, chartData(type, columns, drawn, { labelColumn, valueColumns }, numeric)),
    [type, columns, drawn, labelColumn, valueColumns, numeric],
  );
  // A resize makes the options again, read afresh from the page (its pixel ratio among them).
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `resizes` only triggers that
  const options = useMemo(() => chartOptions(type, drawn.length), [type, resizes, drawn.length]);
  const slices = type === 'pie' ? (data.labels?.length ?? 0) : 0;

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
  // is drawn in tasks of its own, first its frame (scales, fonts, layout) and then its data, so that
  // taking down the grid it replaces, a first chart's one-off setting up and drawing the data do not
  // add up to one long task. The canvas stays hidden until the data is drawn.
  useEffect(() => {
    const target = canvas.current;
    if (!target) return undefined;
    let created: Chart | null = null;
    let filling = 0;
    target.style.visibility = 'hidden';
    const timer = window.setTimeout(() => {
      const frame = new Chart(target, { type, data: { labels: [], datasets: [] }, options: latest.current.options as never });
      created = frame;
      filling = window.setTimeout(() => {
        frame.data = latest.current.data as never;
        frame.options = latest.current.options as never;
        frame.update();
        chart.current = frame;
        target.style.visibility = '';
      }, 0);
    }, 0);
    return () => {
      window.clearTimeout(timer);
      window.clearTimeout(filling);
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
            <button
              key={each}
              type="button"
              className={`chart-type-btn${each === type ? ' active' : ''}`}
              aria-pressed={each === type}
              onClick={() => setType(each)}
            >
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
          {`Showing ${drawn.length.toLocaleString()} of ${rows.length.toLocaleString()} rows, sampled evenly (first and last included); a ${type} chart draws at most ${chartPointLimit[type].toLocaleString()} ${chartPointNoun[type]}.`}
        </div>
      )}
      {slices > legendLimit && (
        <div className="chart-legend-note" role="note">
          {`The legend lists the first ${legendLimit} of ${slices.toLocaleString()} slices.`}
        </div>
      )}
    </div>
  );
}
