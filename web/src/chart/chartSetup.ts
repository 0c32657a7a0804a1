// The one Chart.js of the page: every part a result chart or a live monitoring chart draws with,
// registered once when this module first loads, and what the charts take from the page (its CSS
// colours, its font, its pixel ratio). The Filler plugin is among the parts because a line series
// fills its area (a result chart when asked to, the live charts always). Invariant: only the lazily
// loaded views that draw charts import this module, so the page's main bundle carries no Chart.js.
import {
  ArcElement,
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  Filler,
  Legend,
  LinearScale,
  LineController,
  LineElement,
  PieController,
  PointElement,
  ScatterController,
  Title,
  Tooltip,
} from 'chart.js';
import { getZoomFactor } from '../lib/zoom';

Chart.register(
  CategoryScale,
  LinearScale,
  BarElement,
  PointElement,
  LineElement,
  ArcElement,
  Tooltip,
  Legend,
  Title,
  Filler,
  LineController,
  BarController,
  PieController,
  ScatterController,
);

export { Chart };

/** A custom property of the page's root as the theme sets it, or the fallback when it has none. */
export function pageCssVariable(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value === '' ? fallback : value;
}

export function chartFontFamily(): string {
  return pageCssVariable('--font-sans', '"Fira Sans", system-ui, sans-serif');
}

/** The device pixel ratio times the page's own zoom, at most 4, so charts stay sharp when zoomed. */
export function chartPixelRatio(): number {
  return Math.min(4, (window.devicePixelRatio || 1) * getZoomFactor());
}
