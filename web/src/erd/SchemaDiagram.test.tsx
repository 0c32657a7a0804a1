// @vitest-environment jsdom
// The diagram over a stand-in command bridge: long names cut, the zoom bounds of the buttons and the
// wheel, and the filter's dimming. The real backend is driven by the browser suite.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installAnsweringBridge, type BridgeAnswer, type BridgeArgs } from '../../tests/fixtures/answeringBridge';
import { columnInfo } from '../../tests/fixtures/catalogRecords';
import type { SchemaGraphTable } from '../lib/records';

const calls: { command: string; args: BridgeArgs }[] = [];
let answers: Record<string, BridgeAnswer> = {};
let SchemaDiagram: typeof import('./SchemaDiagram').SchemaDiagram;

beforeAll(async () => {
  installAnsweringBridge(calls, () => answers);
  // jsdom lays nothing out: the canvas measures 0 by 0 whatever is observed.
  vi.stubGlobal('ResizeObserver', class { observe() {} disconnect() {} });
  ({ SchemaDiagram } = await import('./SchemaDiagram'));
});
afterEach(() => {
  cleanup();
  calls.length = 0;
});

const graphTable = (name: string): SchemaGraphTable => ({
  table: { name, schema: 'public', table_type: 'BASE TABLE' },
  columns: [columnInfo('id', { is_primary_key: true })],
  foreign_keys: [],
});

const tableNames = () => Array.from(document.querySelectorAll('.erd-table'), (table) => table.getAttribute('data-table'));
const zoomText = () => document.querySelector('.erd-zoom-value')?.textContent;

describe('the schema diagram', () => {
  it('cuts a name too long for its box, as text, with the whole name as its tooltip', async () => {
    const long = '<b>customer_account_reference_numbers_by_region</b>';
    answers = { get_schema_graph: () => [graphTable(long), graphTable('orders')] };
    render(<SchemaDiagram connectionId="c1" database="app" schema="public" />);
    await screen.findByRole('button', { name: 'Zoom in' });
    const names = Array.from(document.querySelectorAll('.erd-table-name'), (name) => ({
      shown: name.textContent,
      tooltip: name.parentElement?.classList.contains('erd-cut') ? name.parentElement.querySelector('title')?.textContent : null,
    }));
    expect(names[0].shown).toMatch(/^<b>customer_.*…$/);
    expect(names[0].tooltip).toBe(long);
    expect(names[1]).toEqual({ shown: 'orders', tooltip: null });
    expect(document.querySelector('b')).toBeNull();
  });

  it('stops zooming at 8 and 0.3, and dims the tables the filter leaves out', async () => {
    answers = { get_schema_graph: () => [graphTable('orders'), graphTable('customers')] };
    render(<SchemaDiagram connectionId="c1" database="app" schema="public" />);
    const zoomIn = await screen.findByRole('button', { name: 'Zoom in' });
    expect(tableNames()).toEqual(['orders', 'customers']);
    for (let step = 0; step < 36; step += 1) fireEvent.click(zoomIn);
    expect(zoomText()).toBe('800%');
    fireEvent.click(screen.getByTitle('Reset zoom and pan'));
    expect(zoomText()).toBe('100%');
    const canvas = document.querySelector('.erd-canvas')!;
    for (let step = 0; step < 8; step += 1) fireEvent.wheel(canvas, { deltaY: 1 });
    expect(zoomText()).toBe('30%');
    fireEvent.wheel(canvas, { deltaY: -1 });
    expect(zoomText()).toBe('40%');

    fireEvent.change(screen.getByRole('searchbox', { name: 'Filter tables' }), { target: { value: ' ORD' } });
    const opacity = (name: string) => document.querySelector(`.erd-table[data-table="${name}"]`)?.getAttribute('opacity');
    expect([opacity('orders'), opacity('customers')]).toEqual(['1', '0.35']);
  });
});
