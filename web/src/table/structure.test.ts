// How a load or reload changes what the table view holds: when the data grid is told to refresh,
// when the inspector gets a new structure, and which failures show.
import { describe, expect, it } from 'vitest';
import { columnInfo } from '../../tests/fixtures/catalogRecords';
import type { TableInfo } from '../lib/records';
import { initialStructureState, reduceStructure, type StructureEvent, type StructureState, type TableStructure } from './structure';

const meta = (row_count_estimate: number): TableInfo => ({ name: 'orders', schema: 'public', table_type: 'BASE TABLE', row_count_estimate });

const held: TableStructure = {
  columns: [columnInfo('id'), columnInfo('total')],
  indexes: [{ name: 'orders_pkey', columns: ['id'], is_unique: true, index_type: 'btree' }],
  fks: [],
  refs: [],
  triggers: [],
  meta: meta(10),
};
/** The held structure as a new answer would bring it: equal, but never the same object. */
const answer = (change: Partial<TableStructure> = {}): TableStructure => ({ ...structuredClone(held), ...change });

const loadedState: StructureState = { structure: held, structureVersion: 4, loading: false, error: null };
const failedState: StructureState = { ...loadedState, error: "Connection 'c1' not found" };

describe('reduceStructure', () => {
  it('keeps the very same state when a reload brings the same structure, so nothing renders again', () => {
    expect(reduceStructure(loadedState, { type: 'loaded', structure: answer(), visible: false })).toBe(loadedState);
  });

  it.each<[string, Partial<TableStructure>, number]>([
    ['a new column refreshes the grid', { columns: [...held.columns, columnInfo('note')] }, 5],
    ['a changed column type refreshes the grid', { columns: [columnInfo('id'), { ...columnInfo('total'), data_type: 'numeric' }] }, 5],
    [
      'a new foreign key refreshes the grid',
      { fks: [{ name: 'fk', column: 'id', referenced_table: 't', referenced_column: 'id', on_delete: 'CASCADE', on_update: 'NO ACTION' }] },
      5,
    ],
    ['a changed row estimate only updates the inspector', { meta: meta(11) }, 4],
    ['a new index only updates the inspector', { indexes: [] }, 4],
    ['a new trigger only updates the inspector', { triggers: [{ name: 'tr', table_name: 'orders', event: 'INSERT', timing: 'AFTER' }] }, 4],
  ])('%s', (_case, change, version) => {
    const structure = answer(change);
    for (const visible of [false, true]) {
      const next = reduceStructure(loadedState, { type: 'loaded', structure, visible });
      expect(next).toEqual({ structure, structureVersion: version, loading: false, error: null });
    }
  });

  it('takes the first structure without refreshing the grid, after a failed first load too', () => {
    const firstLoad = reduceStructure(initialStructureState, { type: 'started' });
    expect(firstLoad).toBe(initialStructureState);
    const failed = reduceStructure(firstLoad, { type: 'failed', error: 'no such table', visible: true });
    expect(failed).toEqual({ structure: null, structureVersion: 0, loading: false, error: 'no such table' });
    const structure = answer({ meta: null });
    expect(reduceStructure(failed, { type: 'loaded', structure, visible: false })).toEqual({
      structure,
      structureVersion: 0,
      loading: false,
      error: null,
    });
  });

  it.each<[string, StructureState, StructureEvent, StructureState]>([
    ['a failed silent reload shows nothing', loadedState, { type: 'failed', error: 'gone', visible: false }, loadedState],
    ['a failed silent reload keeps an earlier failure as it was', failedState, { type: 'failed', error: 'gone', visible: false }, failedState],
    [
      'a failed visible load shows its text and keeps the last structure',
      { ...loadedState, loading: true },
      { type: 'failed', error: 'gone', visible: true },
      { ...loadedState, error: 'gone' },
    ],
    ['a silent reload that brings the same structure clears the failure', failedState, { type: 'loaded', structure: answer(), visible: false }, loadedState],
    ['a visible load clears the failure when it starts', failedState, { type: 'started' }, { ...loadedState, loading: true }],
    ['changed rows refresh the grid', loadedState, { type: 'dataChanged' }, { ...loadedState, structureVersion: 5 }],
    [
      'a silent reload leaves a running visible load to show its loader',
      { ...loadedState, loading: true },
      { type: 'loaded', structure: answer(), visible: false },
      { ...loadedState, loading: true },
    ],
  ])('%s', (_case, state, event, expected) => {
    const next = reduceStructure(state, event);
    expect(next).toEqual(expected);
    expect(next.structure).toBe(state.structure);
  });
});
