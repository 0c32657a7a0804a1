// @vitest-environment jsdom
// "Copy as SQL": the clipboard text and the toast, for several rows, one row, no rows and a refusal.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { toastStore } from '../../lib/toastStore';
import type { ShownRow } from '../shownRows';
import { copyRowsAsSql } from './copyRowsAsSql';
import { column } from '../viewer/columnFixture';

const columns = [column('id', 'integer', { is_primary_key: true, is_nullable: false, is_auto_generated: true })];
const fetched = (id: number, deleted = false): ShownRow => ({ key: `[${id}]`, index: id, values: [id], inserted: false, deleted });
const untouchedNew: ShownRow = { key: '__ins_1', index: 9, values: [null], inserted: true, deleted: false, touched: [false], tempId: 1 };

let clipboard: string | undefined;
const install = (value: unknown) => Object.defineProperty(navigator, 'clipboard', { value, configurable: true });
const toasts = () => toastStore.getState().toasts.map(({ message, type }) => [type, message]);

beforeEach(() => {
  clipboard = 'before';
  install({ writeText: async (text: string) => void (clipboard = text) });
});
afterEach(() => {
  for (const toast of toastStore.getState().toasts) toastStore.getState().removeToast(toast.id);
});

describe('copyRowsAsSql', () => {
  it.each<[string, ShownRow[], string, string]>([
    [
      'fetched rows, then new rows, without deleted ones',
      [fetched(1), fetched(2, true), fetched(3), untouchedNew],
      'INSERT INTO "t" ("id") VALUES (1);\nINSERT INTO "t" ("id") VALUES (3);\nINSERT INTO "t" DEFAULT VALUES;',
      'Copied 3 INSERT statements',
    ],
    ['one row', [fetched(1)], 'INSERT INTO "t" ("id") VALUES (1);', 'Copied 1 INSERT statement'],
    ['every fetched row deleted and no new row', [fetched(1, true), fetched(2, true)], '', 'Copied 0 INSERT statements'],
  ])('%s', async (_case, rows, text, message) => {
    await copyRowsAsSql('sqlite', 'main', 't', columns, rows);
    expect(clipboard).toBe(text);
    expect(toasts()).toEqual([['success', message]]);
  });

  it.each([
    ['refuses', { writeText: () => Promise.reject(new Error('Write permission denied.')) }, 'Copy failed: Write permission denied.'],
    ['is missing', undefined, 'Copy failed: the clipboard is not available'],
  ])('reports an error toast when the clipboard %s', async (_case, value, message) => {
    install(value);
    await copyRowsAsSql('sqlite', 'main', 't', columns, [fetched(1)]);
    expect(toasts()).toEqual([['error', message]]);
  });
});
