// One chart card of the overview: a header with its legend and a Chart.js line chart that is
// created once and updated in place on every sample. Invariant: the chart is never re-created on
// new data, and it is destroyed with its window listener and size observer when the card unmounts.
import { useEffect, useRef, type ReactNode } from 'react';
import type { ChartConfiguration, Plugin, TooltipItem } from 'chart.js';
import { formatCompact } from './activityText';
import { Chart, chartFontFamily, chartPixelRatio } from '../chart/chartSetup';
import { chartThemeColors, rgbComponents } from './liveChartColors';
import { chartLength, chartTimeLabels, padSeries, type ChartSeries } from './statsHistory';

export interface LiveLineChartProps {
  title: string;
  icon: ReactNode;
  datasets: ChartSeries[];
  unit?: string;
}

type LineChart = Chart<'line', (number | null)[], string>;

const chartFont = () => ({ size: 12, weight: 400 as const, family: chartFontFamily() });

function gradientFor(canvas: HTMLCanvasElement, color: string): CanvasGradient | string {
  const context = canvas.getContext('2d');
  if (!context) return color;
  const [r, g, b] = rgbComponents(color);
  const gradient = context.createLinearGradient(0, 0, 0, canvas.clientHeight || 200);
  gradient.addColorStop(0, `rgba(${r}, ${g}, ${b}, 0.25)`);
  gradient.addColorStop(0.6, `rgba(${r}, ${g}, ${b}, 0.08)`);
  gradient.addColorStop(1, `rgba(${r}, ${g}, ${b}, 0.01)`);
  return gradient;
}

function syncPixelRatio(chart: LineChart): void {
  const ratio = chartPixelRatio();
  if (chart.options.devicePixelRatio === ratio) return;
  chart.options.devicePixelRatio = ratio;
  chart.resize();
}

/** The theme's colours and the chart font on both scales and the tooltip, read afresh each update. */
function applyTheme(chart: LineChart): void {
  const colors = chartThemeColors();
  const font = chartFont();
  for (const scale of [chart.options.scales?.x, chart.options.scales?.y]) {
    if (!scale) continue;
    scale.grid = { ...scale.grid, color: colors.grid, tickColor: colors.tick };
    scale.border = { ...scale.border, color: colors.border };
    scale.ticks = { ...scale.ticks, color: colors.label, font };
  }
  const tooltip = chart.options.plugins?.tooltip;
  if (tooltip) {
    tooltip.backgroundColor = colors.tooltipBackground;
    tooltip.titleColor = colors.tooltipTitle;
    tooltip.bodyColor = colors.tooltipBody;
    tooltip.borderColor = colors.tooltipBorder;
    tooltip.titleFont = { ...font, size: 13, weight: 500 };
    tooltip.bodyFont = { ...font, size: 13, weight: 400 };
  }
}

function crosshairPlugin(color: string): Plugin<'line'> {
  return {
    id: 'crosshair',
    afterDraw(chart) {
      const tooltip = chart.tooltip;
      const yScale = chart.scales.y;
      if (!tooltip || tooltip.opacity === 0 || !yScale || tooltip.getActiveElements().length === 0) return;
      const { ctx } = chart;
      ctx.save();
      ctx.setLineDash([4, 4]);
      ctx.lineWidth = 1;
      ctx.strokeStyle = color;
      ctx.beginPath();
      ctx.moveTo(tooltip.caretX, yScale.top);
      ctx.lineTo(tooltip.caretX, yScale.bottom);
      ctx.stroke();
      ctx.restore();
    },
  };
}

function createChart(canvas: HTMLCanvasElement, unitRef: { current: string | undefined }): LineChart {
  const colors = chartThemeColors();
  const suffix = () => (unitRef.current ? ` ${unitRef.current}` : '');
  const config: ChartConfiguration<'line', (number | null)[], string> = {
    type: 'line',
    data: { labels: [], datasets: [] },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      devicePixelRatio: chartPixelRatio(),
      animation: false,
      interaction: { mode: 'index', intersect: false },
      hover: { mode: 'index', intersect: false },
      layout: { padding: { left: 2, right: 6, top: 4, bottom: 2 } },
      scales: {
        x: {
          grid: { display: true, drawTicks: true, tickLength: 4 },
          ticks: { maxRotation: 0, minRotation: 0, autoSkip: true, autoSkipPadding: 12, padding: 6 },
          border: { display: true },
        },
        y: {
          beginAtZero: true,
          grid: { display: true },
          ticks: { maxTicksLimit: 5, padding: 6, callback: (value) => formatCompact(Number(value)) },
          border: { display: true },
        },
      },
      plugins: {
        legend: { display: false },
        tooltip: {
          enabled: true,
          borderWidth: 1,
          padding: { top: 12, bottom: 12, left: 16, right: 16 },
          bodySpacing: 8,
          usePointStyle: true,
          boxWidth: 11,
          boxHeight: 11,
          boxPadding: 8,
          cornerRadius: 8,
          caretSize: 0,
          callbacks: {
            title: (items: TooltipItem<'line'>[]) => {
              const label = items[0]?.label ?? '';
              return label === 'now' ? 'Current' : label;
            },
            label: (item: TooltipItem<'line'>) => ` ${item.dataset.label ?? ''}:  ${formatCompact(Number(item.raw ?? 0))}${suffix()}`,
          },
        },
      },
    },
    plugins: [crosshairPlugin(colors.crosshair)],
  };
  return new Chart(canvas, config);
}

function updateChart(chart: LineChart, canvas: HTMLCanvasElement, datasets: ChartSeries[]): void {
  const length = chartLength(datasets);
  chart.data.labels = chartTimeLabels(length);
  chart.data.datasets.splice(datasets.length);
  const colors = chartThemeColors();
  datasets.forEach((series, index) => {
    const data = padSeries(series.data, length);
    const fill = gradientFor(canvas, series.color);
    const existing = chart.data.datasets[index];
    if (existing) {
      existing.data = data;
      existing.backgroundColor = fill;
      return;
    }
    chart.data.datasets.push({
      label: series.label,
      data,
      borderColor: series.color,
      backgroundColor: fill,
      borderWidth: 2,
      pointRadius: 0,
      pointHoverRadius: 5,
      pointHoverBackgroundColor: series.color,
      pointHoverBorderColor: colors.pointHoverBorder,
      pointHoverBorderWidth: 2,
      tension: 0.4,
      fill: true,
    });
  });
  applyTheme(chart);
  syncPixelRatio(chart);
  chart.update('none');
}

export function LiveLineChart({ title, icon, datasets, unit }: LiveLineChartProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const chartRef = useRef<LineChart | null>(null);
  const unitRef = useRef(unit);
  unitRef.current = unit;
  const datasetsRef = useRef(datasets);
  datasetsRef.current = datasets;

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return undefined;
    const chart = createChart(canvas, unitRef);
    chartRef.current = chart;
    const refresh = () => updateChart(chart, canvas, datasetsRef.current);
    const observer = new ResizeObserver(refresh);
    if (canvas.parentElement) observer.observe(canvas.parentElement);
    const onWindowResize = () => syncPixelRatio(chart);
    window.addEventListener('resize', onWindowResize);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', onWindowResize);
      chart.destroy();
      chartRef.current = null;
    };
  }, []);

  useEffect(() => {
    const chart = chartRef.current;
    const canvas = canvasRef.current;
    if (chart && canvas) updateChart(chart, canvas, datasets);
  }, [datasets]);

  return (
    <div className="chart-card">
      <div className="chart-card-header">
        <div className="chart-card-title">
          {icon}
          <span>{title}</span>
        </div>
        <div className="chart-legend">
          {datasets.map((series) => (
            <span key={series.label} className="chart-legend-item">
              <span className="chart-legend-dot" style={{ background: series.color }} />
              <span className="chart-legend-label">{series.label}</span>
              <span className="chart-legend-value">
                {formatCompact(series.data[series.data.length - 1] ?? 0)}
                {unit ? ` ${unit}` : ''}
              </span>
            </span>
          ))}
        </div>
      </div>
      <div className="chart-canvas-wrapper">
        <canvas ref={canvasRef} />
      </div>
    </div>
  );
}
