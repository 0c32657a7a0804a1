// @vitest-environment jsdom
// The diagram over a stand-in command bridge: long names cut, column rows drawn near the part on
// screen, the zoom bounds of the buttons and the wheel, and the filter's dimming. The real backend is driven by the browser suite.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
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
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      disconnect() {}
    },
  );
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
// The toolbar can be drawn a moment before the tables are laid out (in an effect): wait for those.
const drawnTables = (count: number) => waitFor(() => expect(tableNames()).toHaveLength(count));
const zoomText = () => document.querySelector('.erd-zoom-value')?.textContent;

describe('the schema diagram', () => {
  it('cuts a name too long for its box, as text, with the whole name as its tooltip', async () => {
    const long = '<b>customer_account_reference_numbers_by_region</b>';
    answers = { get_schema_graph: () => [graphTable(long), graphTable('orders')] };
    render(<SchemaDiagram connectionId="c1" database="app" schema="public" />);
    await drawnTables(2);
    const names = Array.from(document.querySelectorAll('.erd-table-name'), (name) => ({
      shown: name.textContent,
      tooltip: name.parentElement?.classList.contains('erd-cut') ? name.parentElement.querySelector('title')?.textContent : null,
    }));
    expect(names[0].shown).toMatch(/^<b>customer_.*…$/);
    expect(names[0].tooltip).toBe(long);
    expect(names[1]).toEqual({ shown: 'orders', tooltip: null });
    expect(document.querySelector('b')).toBeNull();
  });

  it('draws the column rows of the tables near the part on screen, and of others once panned there', async () => {
    // A canvas of 1000 by 600 pixels, where jsdom lays nothing out.
    const sizes = { clientWidth: 1000, clientHeight: 600 };
    // jsdom defines them on Element: shadowed here, and the shadows removed afterwards.
    for (const [key, value] of Object.entries(sizes)) Object.defineProperty(HTMLElement.prototype, key, { configurable: true, get: () => value });
    try {
      // 100 tables on a grid of 10 columns, 340 units apart: the last column starts at x = 3084.
      answers = { get_schema_graph: () => Array.from({ length: 100 }, (_, at) => graphTable(`t${String(at).padStart(3, '0')}`)) };
      render(<SchemaDiagram connectionId="c1" database="app" schema="public" />);
      await drawnTables(100);
      const rows = (name: string) => document.querySelectorAll(`.erd-table[data-table="${name}"] .erd-column`).length;
      expect([rows('t000'), rows('t009')]).toEqual([1, 0]);
      const svg = document.querySelector('.erd-svg')!;
      fireEvent.mouseDown(svg, { button: 0, clientX: 900, clientY: 300 });
      fireEvent.mouseMove(window, { clientX: -2100, clientY: 300 });
      fireEvent.mouseUp(window);
      expect(document.querySelector('.erd-viewport')?.getAttribute('transform')).toBe('translate(-3000, 0) scale(1)');
      expect([rows('t000'), rows('t009')]).toEqual([0, 1]);
    } finally {
      for (const key of Object.keys(sizes)) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[key];
    }
  });

  it('stops zooming at 8 and 0.3, and dims the tables the filter leaves out', async () => {
    answers = { get_schema_graph: () => [graphTable('orders'), graphTable('customers')] };
    render(<SchemaDiagram connectionId="c1" database="app" schema="public" />);
    await drawnTables(2);
    const zoomIn = screen.getByRole('button', { name: 'Zoom in' });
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
