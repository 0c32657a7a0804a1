// The overview's two minutes of samples: per-second rates between consecutive samples, the series
// the charts draw and their time labels. Invariant: pure functions; histories are never mutated.
import type { DatabaseStats } from '../lib/records';

export interface StatsRates {
  tps_commit: number;
  tps_rollback: number;
  tup_ins: number;
  tup_upd: number;
  tup_del: number;
  tup_fetch: number;
  blks_read: number;
  blks_hit: number;
}

export interface ChartSeries {
  label: string;
  /** rgb(r, g, b), with a blank after each comma. */
  color: string;
  data: number[];
}

export const maxSamples = 61;
export const maxRates = 60;
/** The sampling step the labels count in, whatever time was measured. */
const labelStepSeconds = 2;

const counters: [keyof StatsRates, keyof DatabaseStats][] = [
  ['tps_commit', 'xact_commit'],
  ['tps_rollback', 'xact_rollback'],
  ['tup_ins', 'tup_inserted'],
  ['tup_upd', 'tup_updated'],
  ['tup_del', 'tup_deleted'],
  ['tup_fetch', 'tup_fetched'],
  ['blks_read', 'blks_read'],
  ['blks_hit', 'blks_hit'],
];

/** The rates between two samples; a counter that went back (a statistics reset) gives 0. */
export function computeRates(previous: DatabaseStats, current: DatabaseStats): StatsRates {
  const seconds = (current.timestamp_ms - previous.timestamp_ms) / 1000;
  const rates = {} as StatsRates;
  for (const [rate, counter] of counters) {
    rates[rate] = seconds > 0 ? Math.max(0, (current[counter] - previous[counter]) / seconds) : 0;
  }
  return rates;
}

export interface StatsHistory {
  samples: DatabaseStats[];
  rates: StatsRates[];
}

/** The history after one more sample, both lists cut to their two minutes. */
export function appendSample({ samples, rates }: StatsHistory, sample: DatabaseStats): StatsHistory {
  const nextSamples = [...samples, sample].slice(-maxSamples);
  if (nextSamples.length < 2) return { samples: nextSamples, rates };
  const rate = computeRates(nextSamples[nextSamples.length - 2], sample);
  return { samples: nextSamples, rates: [...rates, rate].slice(-maxRates) };
}

/** n labels, oldest first: "now" at the right, "{}s ago" at every tenth second, else empty. */
export function chartTimeLabels(count: number): string[] {
  return Array.from({ length: count }, (_, index) => {
    const age = (count - 1 - index) * labelStepSeconds;
    if (age === 0) return 'now';
    return age % 10 === 0 ? `${age}s ago` : '';
  });
}

/** The label count of a chart: its longest series, at least 60 positions. */
export function chartLength(series: ChartSeries[]): number {
  return Math.max(maxRates, ...series.map((entry) => entry.data.length));
}

/** The series padded at the front, so the newest value sits at the right edge. */
export function padSeries(data: number[], length: number): (number | null)[] {
  return [...Array<null>(Math.max(0, length - data.length)).fill(null), ...data];
}
