// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { ExplainNode } from '../lib/records';
import { ExplainView } from './ExplainView';

afterEach(cleanup);

const node = (fields: Partial<ExplainNode>): ExplainNode => ({
  node_type: 'Seq Scan',
  relation: null,
  startup_cost: 0,
  total_cost: 10,
  actual_time_ms: null,
  rows_estimated: 1200,
  rows_actual: null,
  width: 0,
  filter: null,
  children: [],
  ...fields,
});

const plan = node({
  node_type: 'Hash Join',
  total_cost: 40,
  rows_actual: 7,
  actual_time_ms: 1.23456,
  width: 16,
  children: [node({ relation: '<b>t</b>', filter: '(x > 1)' })],
});

const labels = (card: Element) => [...card.querySelectorAll('.explain-stat-label')].map((label) => label.textContent);

describe('ExplainView', () => {
  it('shows actual rows, time and width only where the plan has them, and texts as text', () => {
    const { container } = render(<ExplainView result={{ plan, raw_text: 'raw <i>plan</i>', execution_time_ms: 12 }} />);
    const [root, leaf] = container.querySelectorAll('.explain-card');
    expect(labels(root)).toEqual(['Cost', 'Est. Rows', 'Actual Rows', 'Time', 'Width']);
    expect(root.querySelectorAll('.explain-stat-value')[3].textContent).toBe('1.235ms');
    expect(labels(leaf)).toEqual(['Cost', 'Est. Rows']);
    expect(leaf.querySelector('.explain-relation-name')!.textContent).toBe('<b>t</b>');
    expect(container.querySelector('b')).toBeNull();
    expect(leaf.querySelector('svg')).toBeNull(); // no chevron on a leaf
    expect((leaf.querySelector('.explain-cost-bar') as HTMLElement).style.width).toBe('25%');

    fireEvent.click(leaf);
    expect(container.querySelectorAll('.explain-card')).toHaveLength(2);
    fireEvent.click(root);
    expect(container.querySelectorAll('.explain-card')).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: 'Raw' }));
    expect(container.querySelector('.explain-raw')!.textContent).toBe('raw <i>plan</i>');
    expect(container.querySelector('i')).toBeNull();
  });
});
