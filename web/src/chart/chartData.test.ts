import { describe, expect, it } from 'vitest';
import { chartData, isNumericValue, numericColumnOrder, sampleRows } from './chartData';

const auto = { labelColumn: '', valueColumns: [] };

describe('numeric columns', () => {
  it.each([
    [null, false],
    ['', false],
    ['12.5', true],
    [3, true],
    [true, true],
    ['abc', false],
    [{ a: 1 }, false],
  ] as const)('%j is numeric: %s', (value, expected) => {
    expect(isNumericValue(value)).toBe(expected);
  });

  it('ranks columns by numeric count, ties in result order, none-numeric left out', () => {
    expect(
      numericColumnOrder(
        ['t', 'a', 'b'],
        [
          ['x', 1, 2],
          ['y', null, 3],
          ['z', 1, 'q'],
        ],
      ),
    ).toEqual([1, 2]);
    expect(
      numericColumnOrder(
        ['t', 'a', 'b'],
        [
          ['x', 1, 2],
          ['y', null, 3],
        ],
      ),
    ).toEqual([2, 1]);
  });
});

describe('chart data', () => {
  it('draws a text-only result as one series of zeros from the second column', () => {
    const data = chartData(
      'bar',
      ['a', 'b'],
      [
        ['x', 'y'],
        [null, 'z'],
      ],
      auto,
    );
    expect(data.labels).toEqual(['x', '']);
    expect(data.datasets.map((set) => [set.label, set.data])).toEqual([['b', [0, 0]]]);
  });

  it('gives a pie one slice per non-zero value, null labels as (empty)', () => {
    const data = chartData(
      'pie',
      ['k', 'v'],
      [
        ['a', 0],
        [null, 3],
        ['c', null],
      ],
      auto,
    );
    expect([data.labels, data.datasets[0].data]).toEqual([['(empty)'], [3]]);
  });

  it('takes the chosen value columns in order, and the first of them for a pie', () => {
    const rows = [['a', 1, 2, 3]];
    const choice = { labelColumn: 'k', valueColumns: ['z', 'x'] };
    expect(chartData('line', ['k', 'x', 'y', 'z'], rows, choice).datasets.map((set) => [set.label, set.data, set.borderColor])).toEqual([
      ['z', [3], '#6d9eff'],
      ['x', [1], '#34d399'],
    ]);
    expect(chartData('pie', ['k', 'x', 'y', 'z'], rows, choice).datasets[0].data).toEqual([3]);
  });

  it('leaves out scatter rows where either value is not numeric', () => {
    const data = chartData(
      'scatter',
      ['x', 'y'],
      [
        [1, 2],
        ['a', 3],
        [4, null],
        [5, '6'],
      ],
      { labelColumn: 'x', valueColumns: ['y'] },
    );
    expect(data.datasets[0].data).toEqual([
      { x: 1, y: 2 },
      { x: 5, y: 6 },
    ]);
  });
});

describe('sampling', () => {
  it('keeps small results whole', () => {
    const rows = [1, 2, 3];
    expect(sampleRows(rows, 5)).toBe(rows);
  });

  it('spreads the limit evenly and keeps the first and last row', () => {
    const rows = Array.from({ length: 50_000 }, (_, index) => index);
    const sample = sampleRows(rows);
    expect(sample).toHaveLength(5000);
    expect([sample[0], sample.at(-1)]).toEqual([0, 49_999]);
    expect(new Set(sample).size).toBe(5000);
  });
});
