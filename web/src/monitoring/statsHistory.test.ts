import { describe, expect, it } from 'vitest';
import type { DatabaseStats } from '../lib/records';
import { appendSample, chartLength, chartTimeLabels, computeRates, padSeries, type StatsHistory } from './statsHistory';

const sample = (timestamp_ms: number, fields: Partial<DatabaseStats> = {}): DatabaseStats => ({
  active_connections: 1,
  idle_connections: 2,
  idle_in_transaction: 0,
  total_connections: 3,
  xact_commit: 0,
  xact_rollback: 0,
  tup_inserted: 0,
  tup_updated: 0,
  tup_deleted: 0,
  tup_fetched: 0,
  blks_read: 0,
  blks_hit: 0,
  timestamp_ms,
  ...fields,
});

describe('the statistics history', () => {
  it('gives per-second rates, never negative, and zeros over no time', () => {
    const rates = computeRates(sample(1000, { xact_commit: 10, blks_hit: 500 }), sample(3000, { xact_commit: 30, blks_hit: 100 }));
    expect(rates.tps_commit).toBe(10);
    expect(rates.blks_hit).toBe(0);
    expect(Object.values(computeRates(sample(1000), sample(1000, { xact_commit: 5 })))).toEqual(Array(8).fill(0));
  });

  it('keeps 61 samples and 60 rates after 62 samples', () => {
    let history: StatsHistory = { samples: [], rates: [] };
    history = appendSample(history, sample(0));
    expect(history.rates).toEqual([]);
    for (let n = 1; n < 62; n++) history = appendSample(history, sample(n * 2000, { xact_commit: n * 4 }));
    expect(history.samples).toHaveLength(61);
    expect(history.rates).toHaveLength(60);
    expect(history.rates[59].tps_commit).toBe(2);
    const labels = chartTimeLabels(chartLength([{ label: 'a', color: 'rgb(1, 2, 3)', data: history.samples.map(() => 0) }]));
    expect(labels[0]).toBe('120s ago');
    const rateLabels = chartTimeLabels(60);
    expect(rateLabels.slice(0, 5)).toEqual(['', '', '', '', '110s ago']);
    expect(rateLabels[59]).toBe('now');
  });

  it('pads a young series at its front', () => {
    expect(padSeries([1, 2], 4)).toEqual([null, null, 1, 2]);
  });
});
