// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import type { ColumnInfo } from '../../lib/records';
import {
  columnSettingsKey,
  loadColumnSettings,
  movedColumn,
  organizerOrder,
  saveColumnSettings,
  visibleColumnIndices,
  type ColumnSettings,
} from './columnSettings';

const column = (name: string, key = false): ColumnInfo => ({
  name,
  data_type: 'text',
  is_nullable: true,
  is_primary_key: key,
  default_value: null,
  ordinal_position: 0,
  is_auto_generated: false,
});
const columns = [column('id', true), column('a'), column('b'), column('c'), column('d')];
const settings = (order: string[], hidden: string[] = []): ColumnSettings => ({ order, hidden: new Set(hidden) });

describe('visibleColumnIndices', () => {
  it.each([
    ['no settings: grid order', null, [0, 1, 2, 3, 4]],
    ['stored order, a dropped name skipped, a new column after', settings(['c', 'gone', 'a']), [0, 3, 1, 2, 4]],
    ['hidden columns left out', settings([], ['b', 'd']), [0, 1, 3]],
    ['a hidden or moved key stays first and drawn', settings(['b', 'id'], ['id']), [0, 2, 1, 3, 4]],
  ])('%s', (_, given, expected) => {
    expect(visibleColumnIndices(columns, given)).toEqual(expected);
  });

  it('puts keys first even when the grid lists them later', () => {
    expect(visibleColumnIndices([column('a'), column('k', true)], settings([], ['x']))).toEqual([1, 0]);
  });
});

describe('moving a column', () => {
  it('takes the drop item place and leads the stored order with the key names', () => {
    const moved = movedColumn(columns, settings([]), 'a', 'c');
    expect(moved.order).toEqual(['id', 'b', 'c', 'a', 'd']);
    expect(organizerOrder(columns, movedColumn(columns, settings([]), 'd', 'a'))).toEqual(['d', 'a', 'b', 'c']);
  });

  it('dropping on itself changes nothing', () => {
    const same = settings(['b']);
    expect(movedColumn(columns, same, 'b', 'b')).toBe(same);
  });
});

describe('stored settings', () => {
  beforeEach(() => localStorage.clear());

  it('keys names holding ":" apart', () => {
    expect(columnSettingsKey('c', 'd', 's:t', 'u')).not.toBe(columnSettingsKey('c', 'd', 's', 't:u'));
    expect(columnSettingsKey('c', 'd', 's%3At', 'u')).not.toBe(columnSettingsKey('c', 'd', 's:t', 'u'));
    expect(columnSettingsKey('conn', 'db', 'public', 'items')).toBe('morvex-cols:conn:db:public:items');
  });

  it('round-trips, and unreadable or partial text falls back', () => {
    expect(loadColumnSettings('c', 'd', 's', 't')).toBeNull();
    saveColumnSettings('c', 'd', 's', 't', settings(['b', 'a'], ['c']));
    expect(loadColumnSettings('c', 'd', 's', 't')).toEqual(settings(['b', 'a'], ['c']));
    localStorage.setItem(columnSettingsKey('c', 'd', 's', 't'), '{not json');
    expect(loadColumnSettings('c', 'd', 's', 't')).toBeNull();
    localStorage.setItem(columnSettingsKey('c', 'd', 's', 't'), '{"hidden":["a"]}');
    expect(loadColumnSettings('c', 'd', 's', 't')).toEqual(settings([], ['a']));
  });
});
