// @vitest-environment jsdom
// The statistics view over a stand-in command bridge: the ring's arcs by dead share, a driver without
// sizes, and the toolbar only outside the inspector. The real backend is driven by the browser suite.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { installAnsweringBridge, type BridgeAnswer, type BridgeArgs } from '../../../tests/fixtures/answeringBridge';
import type { TableStats } from '../../lib/records';

const calls: { command: string; args: BridgeArgs }[] = [];
let answers: Record<string, BridgeAnswer> = {};
let TableStatsView: typeof import('./TableStatsView').TableStatsView;

beforeAll(async () => {
  installAnsweringBridge(calls, () => answers);
  ({ TableStatsView } = await import('./TableStatsView'));
});
afterEach(cleanup);

const stats = (fields: Partial<TableStats>): TableStats => ({
  table_name: 'orders',
  row_count: 1000,
  total_size: '48 kB',
  index_size: '16 kB',
  data_size: '24 kB',
  last_vacuum: null,
  last_analyze: null,
  dead_tuples: 0,
  live_tuples: 1000,
  ...fields,
});

async function show(answer: TableStats, embedded = false) {
  answers = { get_table_stats: () => answer };
  render(<TableStatsView connectionId="c1" database="app" schema="public" table="orders" embedded={embedded} />);
  await screen.findByRole('img', { name: 'Tuple health' });
}

const arcs = () =>
  Array.from(document.querySelectorAll('.ts-ring-live, .ts-ring-dead'), (arc) => [arc.getAttribute('class'), arc.getAttribute('stroke-dasharray')]);
const bars = () => Array.from(document.querySelectorAll('.ts-bar'), (bar) => bar.textContent);

describe('the table statistics view', () => {
  it.each([
    ['a dead share of 0.4 percent draws no dead arc', 996, 4, [['ts-ring-live', `${99.6 * 3.016} 301.6`]]],
    [
      'a dead share of 0.6 percent draws one after the live arc',
      994,
      6,
      [
        ['ts-ring-live', `${99.4 * 3.016} 301.6`],
        ['ts-ring-dead', `${0.6 * 3.016} 301.6`],
      ],
    ],
    ['no tuple counts draw an empty ring', null, null, []],
  ])('%s', async (_case, live, dead, expected) => {
    await show(stats({ live_tuples: live, dead_tuples: dead }));
    const drawn = arcs().map(([name, dash]) => [
      name,
      dash!
        .split(' ')
        .map((part) => Number(Number(part).toFixed(6)))
        .join(' '),
    ]);
    expect(drawn).toEqual(
      expected.map(([name, dash]) => [
        name,
        dash
          .split(' ')
          .map((part) => Number(Number(part).toFixed(6)))
          .join(' '),
      ]),
    );
  });

  it('shows the toolbar only as a tab, and sizes a driver does not know as empty bars', async () => {
    await show(stats({ total_size: 'N/A', index_size: 'N/A', data_size: 'N/A' }));
    expect(document.querySelector('.ts-toolbar')?.textContent).toBe('public.orders');
    expect(bars()).toEqual(['Data0 B', 'Indexes0 B']);
    expect(document.querySelector('.ts-total')?.textContent).toBe('Total: N/A');
    cleanup();
    await show(stats({}), true);
    expect(document.querySelector('.ts-toolbar')).toBeNull();
    expect(bars()).toEqual(['Data24.0 KB', 'Indexes16.0 KB', 'Overhead8.0 KB']);
    expect(calls.at(-1)).toEqual({ command: 'get_table_stats', args: { connectionId: 'c1', database: 'app', schema: 'public', table: 'orders' } });
  });
});
