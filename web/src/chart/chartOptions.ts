// The Chart.js options of a result chart: the page's colours and font, and for a chart of many points
// only the work whose result the user can see.
import type { Chart, LegendItem } from 'chart.js';
import type { ChartData, ChartType } from './chartData';
import { chartFontFamily, chartPixelRatio, pageCssVariable, Chart as RegisteredChart } from './chartSetup';

/**
 * Above this many points, animating every element, measuring every tick label, outlining bars
 * narrower than a pixel and drawing a marker on every line point would each hold the page.
 */
const largeChartPoints = 500;

/** The pie legend lists this many slices at most: measuring and drawing an entry per slice holds the page. */
export const legendLimit = 20;

/** The pie's own legend entries (colour, hidden state, the click that hides a slice), for the first slices only. */
function firstSliceLabels(chart: Chart): LegendItem[] {
  const labels = chart.data.labels ?? [];
  const first = Object.create(chart, { data: { value: { ...chart.data, labels: labels.slice(0, legendLimit) } } }) as Chart;
  return RegisteredChart.overrides.pie.plugins.legend.labels.generateLabels(first);
}

/**
 * Bar and line data in the form Chart.js keeps after parsing ({x: label index, y}), so that it takes
 * the values as they are instead of parsing every point again.
 */
export function unparsedData(type: ChartType, data: ChartData): ChartData {
  if (type !== 'bar' && type !== 'line') return data;
  return {
    ...data,
    datasets: data.datasets.map((set) => ({ ...set, data: (set.data as number[]).map((y, x) => ({ x, y })) })),
  };
}

export function chartOptions(type: ChartType, points: number) {
  const large = points > largeChartPoints;
  const text = pageCssVariable('--text-muted', '#a1a1aa');
  const grid = pageCssVariable('--border', 'rgba(255,255,255,0.08)');
  const family = chartFontFamily();
  const ticks = { color: text, font: { family, size: 12, weight: 400 as const }, ...(large && { sampleSize: 20 }) };
  const scales = type === 'pie' ? undefined : { x: { grid: { color: grid }, ticks }, y: { grid: { color: grid }, ticks } };
  // A scatter is its points: only a line loses its markers.
  const elements = large ? { bar: { borderWidth: 0 }, ...(type === 'line' && { point: { radius: 0, hoverRadius: 3 } }) } : undefined;
  return {
    elements,
    responsive: true,
    animation: large ? (false as const) : undefined,
    normalized: large,
    parsing: type === 'bar' || type === 'line' ? (false as const) : undefined,
    maintainAspectRatio: false,
    devicePixelRatio: chartPixelRatio(),
    plugins: {
      legend: {
        labels: { color: text, font: { family, size: 12, weight: 400 as const }, ...(type === 'pie' && { generateLabels: firstSliceLabels }) },
      },
      title: { display: false },
      tooltip: { titleFont: { family, size: 13, weight: 500 as const }, bodyFont: { family, size: 13, weight: 400 as const } },
    },
    scales,
  };
}
