// @vitest-environment jsdom
// The export flows against a stand-in shell: what reaches the save dialog and the bridge, and the toasts.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { QueryResult } from '../../lib/records';
import type { MorvexShell } from '../../lib/shell';
import { toastStore } from '../../lib/toastStore';

const calls: { command: string; args: unknown }[] = [];
const dialogs: unknown[] = [];
let chosenPath: string | null = '/tmp/out';
let answer: unknown = null;

let flows: typeof import('./exportFlows');

beforeAll(async () => {
  window.__MORVEX_SHELL__ = {
    invoke: (command: string, args?: unknown) => {
      calls.push({ command, args });
      return Promise.resolve(answer);
    },
    dialog: {
      save: (options: unknown) => {
        dialogs.push(options);
        return Promise.resolve(chosenPath);
      },
    },
  } as unknown as MorvexShell;
  flows = await import('./exportFlows');
});

afterEach(() => {
  calls.length = 0;
  dialogs.length = 0;
  chosenPath = '/tmp/out';
  answer = null;
  toastStore.setState({ toasts: [] });
});

const shownToasts = () => toastStore.getState().toasts.map(({ message, type }) => [type, message]);
const source = { connectionId: 'c1', database: 'db', schema: 's', table: 'items', filter: null };
const result = (fields: Partial<QueryResult> = {}): QueryResult => ({
  columns: ['n'],
  rows: [[1]],
  rows_affected: 0,
  execution_time_ms: 1,
  is_select: true,
  ...fields,
});

describe('the table export', () => {
  it('sends a null filter, names the file after the table and toasts a warning as well', async () => {
    answer = '2 cells were cut short';
    await flows.exportTable(source, 'xlsx');
    expect(dialogs).toEqual([{ defaultPath: 'items.xlsx', filters: [{ name: 'Excel', extensions: ['xlsx'] }] }]);
    expect(calls).toEqual([
      {
        command: 'export_table_to_file',
        args: { request: { connection_id: 'c1', database: 'db', schema: 's', table: 'items', format: 'xlsx', filter: null }, filePath: '/tmp/out' },
      },
    ]);
    expect(shownToasts()).toEqual([
      ['success', 'Exported items as Excel'],
      ['info', '2 cells were cut short'],
    ]);
  });

  it('does nothing when the dialog is cancelled', async () => {
    chosenPath = null;
    await flows.exportTable(source, 'csv');
    expect([calls, shownToasts()]).toEqual([[], []]);
  });
});

describe('the console export', () => {
  it('runs a cut-short result again on the backend with the last executed text', async () => {
    answer = { rows: 60000, warning: null };
    await flows.exportQueryResult('c1', result({ total_rows: 60000 }), { sql: 'SELECT n FROM t', database: 'db2' }, 'csv');
    expect(calls).toEqual([
      {
        command: 'export_query_to_file',
        args: { request: { connection_id: 'c1', database: 'db2', sql: 'SELECT n FROM t', format: 'csv', table_name: null }, filePath: '/tmp/out' },
      },
    ]);
    expect(shownToasts()).toEqual([
      ['info', `Exporting all ${(60000).toLocaleString()} rows…`],
      ['success', `Exported all ${(60000).toLocaleString()} rows as CSV`],
    ]);
  });

  it('writes a complete result as shown', async () => {
    await flows.exportQueryResult('c1', result(), null, 'json');
    expect(calls).toEqual([
      {
        command: 'export_query_result_to_file',
        args: { request: { columns: ['n'], rows: [[1]], format: 'json', table_name: null, connection_id: 'c1' }, filePath: '/tmp/out' },
      },
    ]);
    expect(shownToasts()).toEqual([['success', 'Exported query result as JSON']]);
  });
});
