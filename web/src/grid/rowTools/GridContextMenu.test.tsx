// @vitest-environment jsdom
// The cell menu on the real shared menu and the real tab store: item order, which jumps are
// offered and how they read, the tab a jump opens (or re-filters), and the copy items.
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MenuItem } from '../../components/ContextMenu';
import type { CellValue, ForeignKeyInfo } from '../../lib/records';
import { tableTabId } from '../../lib/tabIds';
import { tabStore } from '../../lib/tabStore';
import type { ShownRow } from '../shownRows';
import { GridContextMenu, type GridContextMenuProps } from './GridContextMenu';
import type { GridPlace } from './foreignKeyJump';
import { column } from '../viewer/columnFixture';

const columns = [column('id', 'integer'), column('customer_id', 'integer'), column('owner', 'text'), column('coupon', 'text')];
const foreignKey = (col: string, table: string, referenced: string): ForeignKeyInfo => ({
  name: `fk_${col}`,
  column: col,
  referenced_table: table,
  referenced_column: referenced,
  on_delete: 'NO ACTION',
  on_update: 'NO ACTION',
});
const foreignKeys = new Map([
  ['owner', foreignKey('owner', 'users', 'login')],
  ['customer_id', foreignKey('customer_id', 'customers', 'id')],
  ['coupon', foreignKey('coupon', 'coupons', 'code')],
]);
const place: GridPlace = {
  connectionId: 'c1',
  connectionColor: '',
  database: 'main',
  schema: 'main',
  table: 'orders',
  kind: 'sqlite',
};
const row = (values: CellValue[]): ShownRow => ({ key: '[5]', index: 0, values, inserted: false, deleted: false });

let copied: string | undefined;
let viewJson: ReturnType<typeof vi.fn>;

beforeEach(() => {
  tabStore.getState().closeAllTabs();
  copied = undefined;
  viewJson = vi.fn();
});
afterEach(cleanup);

function openMenu(values: CellValue[], editingItems: MenuItem[] = []) {
  const user = userEvent.setup();
  Object.defineProperty(navigator, 'clipboard', {
    value: { writeText: async (text: string) => void (copied = text) },
    configurable: true,
  });
  const props: GridContextMenuProps = {
    x: 10,
    y: 10,
    row: row(values),
    colIdx: 1,
    columns,
    foreignKeys,
    editingItems,
    onViewJson: viewJson,
    onClose: () => {},
    place,
  };
  render(<GridContextMenu {...props} />);
  return user;
}

const labels = () => screen.getAllByRole('menuitem').map((item) => item.textContent);

describe('GridContextMenu items', () => {
  it('lists JSON and copy items, the editing items, then one jump per foreign key with a value, in column order', () => {
    openMenu([5, 42, 'ada "the" <b>first</b>', null], [{ label: 'Set customer_id to NULL' }, { label: 'Delete row', tone: 'danger' }]);
    expect(labels()).toEqual([
      'View as JSON',
      'Copy row as JSON',
      'Copy as INSERT',
      'Set customer_id to NULL',
      'Delete row',
      'Jump to customers.id = 42',
      'Jump to users.login = "ada \\"the\\" <b>first</b>"',
    ]);
    const jumps = screen.getAllByRole('menuitem').slice(5);
    expect(jumps.map((item) => item.className)).toEqual(['context-menu-fk', 'context-menu-fk']);
    expect(jumps[1].querySelector('b')).toBeNull();
  });

  it('opens the row in the viewer and copies it as JSON and as INSERT', async () => {
    const user = openMenu([5, 42, 'ada', null]);
    await user.click(screen.getByRole('menuitem', { name: 'View as JSON' }));
    expect(viewJson).toHaveBeenCalledOnce();

    cleanup();
    const again = openMenu([5, 42, "o'neil", null]);
    await again.click(screen.getByRole('menuitem', { name: 'Copy row as JSON' }));
    expect(copied).toBe('{\n  "id": 5,\n  "customer_id": 42,\n  "owner": "o\'neil",\n  "coupon": null\n}');

    cleanup();
    const third = openMenu([5, 42, "o'neil", null]);
    await third.click(screen.getByRole('menuitem', { name: 'Copy as INSERT' }));
    expect(copied).toBe(`INSERT INTO "orders" ("id", "customer_id", "owner", "coupon") VALUES (5, 42, 'o''neil', NULL);`);
  });
});

describe('GridContextMenu foreign-key jump', () => {
  it('opens the referenced table filtered, and re-filters the same tab on a second jump', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000);
    const user = openMenu([5, 42, 'ada', null]);
    await user.click(screen.getByRole('menuitem', { name: 'Jump to users.login = "ada"' }));
    const id = tableTabId('c1', 'main', 'main', 'users');
    expect(tabStore.getState().tabs).toEqual([
      {
        id,
        type: 'table',
        title: 'main.users',
        connectionId: 'c1',
        connectionColor: '#6398ff',
        database: 'main',
        schema: 'main',
        table: 'users',
        subTab: 'data',
        initialFilter: { column: 'login', value: 'ada', nonce: 1_000 },
      },
    ]);

    cleanup();
    vi.setSystemTime(2_000);
    const again = openMenu([5, 42, 'ada', null]);
    await again.click(screen.getByRole('menuitem', { name: 'Jump to users.login = "ada"' }));
    const { tabs, activeTabId } = tabStore.getState();
    expect(tabs).toHaveLength(1);
    expect(activeTabId).toBe(id);
    expect(tabs[0].initialFilter).toEqual({ column: 'login', value: 'ada', nonce: 2_000 });
    vi.useRealTimers();
  });
});
