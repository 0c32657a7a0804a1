import { describe, expect, it } from 'vitest';
import type { ExplainNode } from '../lib/records';
import { barPercent, costColor, costRatio, largestCost } from './explainTree';

const node = (total_cost: number, children: ExplainNode[] = []): ExplainNode => ({
  node_type: 'Seq Scan',
  relation: null,
  startup_cost: 0,
  total_cost,
  actual_time_ms: null,
  rows_estimated: 1,
  rows_actual: null,
  width: 0,
  filter: null,
  children,
});

describe('plan costs', () => {
  it('takes the largest total anywhere in the tree', () => {
    expect(largestCost(node(10, [node(4), node(2, [node(30)])]))).toBe(30);
    expect(largestCost(node(10, [node(4)]))).toBe(10);
  });

  it('draws an all-zero plan at the minimum length in green', () => {
    const ratio = costRatio(node(0), largestCost(node(0)));
    expect([ratio, barPercent(ratio), costColor(ratio)]).toEqual([0, 2, '#15db95']);
  });

  it.each([
    [0.1, '#15db95'],
    [0.25, '#fad83b'],
    [0.5, '#ff8d21'],
    [0.75, '#ff5d59'],
    [1, '#ff5d59'],
  ])('colours a share of %s as %s', (ratio, colour) => {
    expect(costColor(ratio)).toBe(colour);
  });
});
