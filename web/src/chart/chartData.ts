// What a result chart draws: which columns are numeric, which rows are drawn (at most `chartPointLimit`
// of the chart type, sampled evenly with the first and last kept) and the Chart.js data of each type.
// Invariant: this works only on the rows already received; labels are plain texts of the values.
import type { CellValue } from '../lib/records';

export type ChartType = 'bar' | 'line' | 'pie' | 'scatter';

export const chartTypes: ChartType[] = ['bar', 'line', 'pie', 'scatter'];

export const chartPalette = ['#6d9eff', '#34d399', '#fbbf24', '#f87171', '#a78bfa', '#4ad0ff', '#fab387', '#94e2d5'];

/** A canvas drawing more points than this would hold the page for too long on a large result. */
export const maxChartPoints = 5000;

/**
 * The points each type draws at most. Every bar and slice costs far more than a line point (a fill of
 * its own, options resolved per element for the per-slice colours), while on a canvas about a thousand
 * pixels wide bars beyond a thousand and slices thinner than half a degree cannot be told apart.
 */
export const chartPointLimit: Record<ChartType, number> = { bar: 1000, line: maxChartPoints, pie: 720, scatter: maxChartPoints };

/** What the type draws at most, in the words of the note under a sampled chart. */
export const chartPointNoun: Record<ChartType, string> = { bar: 'bars', line: 'points', pie: 'slices', scatter: 'points' };

export function isNumericValue(value: CellValue): boolean {
  if (value === null || value === '') return false;
  if (typeof value === 'object') return false;
  return !Number.isNaN(Number(value));
}

const numberOf = (value: CellValue) => (isNumericValue(value) ? Number(value) : 0);

const labelText = (value: CellValue) => (value === null ? '' : typeof value === 'object' ? JSON.stringify(value) : String(value));

/** Indices of the columns holding numeric values, the most numeric first (ties in result order). */
export function numericColumnOrder(columns: readonly string[], rows: readonly CellValue[][]): number[] {
  const counts = columns.map((_, index) => rows.reduce((count, row) => count + (isNumericValue(row[index] ?? null) ? 1 : 0), 0));
  return columns
    .map((_, index) => index)
    .filter((index) => counts[index] > 0)
    .sort((a, b) => counts[b] - counts[a] || a - b);
}

/** At most `limit` rows, spread evenly over the result, the first and the last always among them. */
export function sampleRows<T>(rows: readonly T[], limit = maxChartPoints): readonly T[] {
  if (rows.length <= limit) return rows;
  const last = rows.length - 1;
  return Array.from({ length: limit }, (_, step) => rows[Math.round((step * last) / (limit - 1))]);
}

export interface ChartChoice {
  /** The label column's name, or '' for automatic. */
  labelColumn: string;
  /** The chosen value columns' names in the order chosen; empty for automatic. */
  valueColumns: readonly string[];
}

export interface ChartDataset {
  label: string;
  data: number[] | { x: number; y: number }[];
  backgroundColor: string | string[];
  borderColor: string | string[];
  borderWidth: number;
}

export interface ChartData {
  labels?: string[];
  datasets: ChartDataset[];
}

const chosenIndices = (columns: readonly string[], names: readonly string[]) => names.map((name) => columns.indexOf(name)).filter((index) => index >= 0);

/** The value column when nothing usable is chosen: the most numeric one, else the second column, else the first. */
function fallbackValue(columns: readonly string[], numeric: readonly number[]): number {
  if (numeric.length > 0) return numeric[0];
  return columns.length > 1 ? 1 : 0;
}

/** `numeric` is the ranking of the whole result when `rows` are a sample of it. */
export function chartData(
  type: ChartType,
  columns: readonly string[],
  rows: readonly CellValue[][],
  choice: ChartChoice,
  numeric: readonly number[] = numericColumnOrder(columns, rows),
): ChartData {
  const labelAt = Math.max(0, columns.indexOf(choice.labelColumn));
  const chosen = chosenIndices(columns, choice.valueColumns);
  const cell = (row: CellValue[], index: number) => row[index] ?? null;

  if (type === 'pie') {
    const valueAt = chosen[0] ?? fallbackValue(columns, numeric);
    const slices = rows
      .map((row) => ({ label: cell(row, labelAt) === null ? '(empty)' : labelText(cell(row, labelAt)), size: numberOf(cell(row, valueAt)) }))
      .filter((slice) => slice.size !== 0);
    return {
      labels: slices.map((slice) => slice.label),
      datasets: [
        {
          label: columns[valueAt] ?? '',
          data: slices.map((slice) => slice.size),
          backgroundColor: slices.map((_, index) => chartPalette[index % chartPalette.length]),
          borderColor: 'transparent',
          borderWidth: 1,
        },
      ],
    };
  }

  if (type === 'scatter') {
    const yAt = chosen[0] ?? (numeric.length > 0 ? numeric[0] : 0);
    const points = rows
      .filter((row) => isNumericValue(cell(row, labelAt)) && isNumericValue(cell(row, yAt)))
      .map((row) => ({ x: Number(cell(row, labelAt)), y: Number(cell(row, yAt)) }));
    return {
      datasets: [{ label: columns[yAt] ?? '', data: points, backgroundColor: chartPalette[0], borderColor: chartPalette[0], borderWidth: 1 }],
    };
  }

  const series = chosen.length > 0 ? chosen : [fallbackValue(columns, numeric)];
  return {
    labels: rows.map((row) => labelText(cell(row, labelAt))),
    datasets: series.map((index, k) => {
      const colour = chartPalette[k % chartPalette.length];
      return {
        label: columns[index] ?? '',
        data: rows.map((row) => numberOf(cell(row, index))),
        backgroundColor: `${colour}80`,
        borderColor: colour,
        borderWidth: 1,
      };
    }),
  };
}
