// @vitest-environment jsdom
// Which failing listing fails the table view's load. The real backend answers all six for every
// table it has (the browser suite drives it), so a stand-in bridge makes one fail at a time.
import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { installAnsweringBridge, type BridgeAnswer, type BridgeArgs } from '../../tests/fixtures/answeringBridge';
import { columnInfo } from '../../tests/fixtures/catalogRecords';

const calls: { command: string; args: BridgeArgs }[] = [];
let answers: Record<string, BridgeAnswer> = {};

let TableView: typeof import('./TableView').TableView;

beforeAll(async () => {
  installAnsweringBridge(calls, () => answers);
  // The command client looks the shell up once when it loads.
  ({ TableView } = await import('./TableView'));
});

afterEach(() => {
  cleanup();
  calls.length = 0;
});

const catalog: Record<string, BridgeAnswer> = {
  list_columns: () => [columnInfo('id', { is_primary_key: true, is_nullable: false })],
  list_indexes: () => [],
  list_foreign_keys: () => [],
  list_referenced_by: () => [],
  list_triggers: () => [{ name: 'touch', table_name: 'orders', event: 'UPDATE', timing: 'AFTER' }],
  list_tables: () => [{ name: 'orders', schema: 'public', table_type: 'BASE TABLE' }],
};

const failing =
  (text: string): BridgeAnswer =>
  () => {
    throw text;
  };

const shownTrigger = 'touchAFTERUPDATEorders';

describe('TableView loading its structure', () => {
  // A failed load keeps what was held before it: nothing, on the first load.
  it.each<[string, string | null, string, string | null]>([
    ['list_columns', 'Inspector data failed to load: listing refused', 'No triggers', null],
    ['list_indexes', 'Inspector data failed to load: listing refused', 'No triggers', null],
    ['list_foreign_keys', 'Inspector data failed to load: listing refused', 'No triggers', null],
    ['list_referenced_by', null, shownTrigger, 'BASE TABLE'],
    ['list_triggers', null, 'No triggers', 'BASE TABLE'],
    ['list_tables', null, shownTrigger, null],
  ])('with %s failing: banner %j, triggers %j, type pill %j', async (command, bannerText, triggerRow, pill) => {
    answers = { ...catalog, [command]: failing('listing refused') };
    render(<TableView tabId="t1" connectionId="c1" connectionColor="#fff" database="shop" schema="public" table="orders" initialSubTab="schema:triggers" />);
    const triggers = await screen.findByRole('tabpanel', { name: 'Triggers' });
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(bannerText);
    expect(
      within(triggers)
        .getAllByRole('row')
        .slice(1)
        .map((row) => row.textContent),
    ).toEqual([triggerRow]);
    expect(document.querySelector('.tv-pill')?.textContent ?? null).toBe(pill);
    expect(calls.map((call) => call.command).sort()).toEqual(Object.keys(catalog).sort());
  });
});
