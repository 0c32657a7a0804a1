// @vitest-environment jsdom
// The change set as the grid uses it: the guard, the toolbar, typed text, read-only tables and a
// failing save (jsdom has no command bridge, so every save fails the way a refused one does).
import { act, cleanup, render, renderHook, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CellValue, ColumnInfo } from '../../lib/records';
import { tabStore } from '../../lib/tabStore';
import { toastStore } from '../../lib/toastStore';
import { EditToolbar } from './EditToolbar';
import { editingMenuItems } from './editingMenuItems';
import { useChangeSet, type ChangeSetApi } from './useChangeSet';

function column(name: string, data_type: string, extra: Partial<ColumnInfo> = {}): ColumnInfo {
  return { name, data_type, is_nullable: true, is_primary_key: false, default_value: null, ordinal_position: 0, is_auto_generated: false, ...extra };
}

const keyed = [
  column('id', 'integer', { is_primary_key: true, is_nullable: false, is_auto_generated: true }),
  column('qty', 'integer', { is_nullable: false, default_value: '0' }),
  column('note', 'text'),
];
const rows: CellValue[][] = [
  [1, 10, 'a'],
  [2, 20, null],
];

afterEach(() => {
  cleanup();
  toastStore.setState({ toasts: [] });
  tabStore.setState({ dirtyTabs: {} });
});

function useGrid(columns: ColumnInfo[] | null, onSaved = () => {}) {
  return useChangeSet({ tabId: 'tab-1', connectionId: 'c', database: 'main', schema: '', table: 't', columns, fetchedRows: rows, onSaved, setBusy: () => {} });
}

function Grid({ columns, selected = new Set<string>(), onAction = () => {} }: { columns: ColumnInfo[] | null; selected?: Set<string>; onAction?: () => void }) {
  const changeSet = useGrid(columns);
  return (
    <div>
      <EditToolbar changeSet={changeSet} selectedKeys={selected} onRowsAdded={() => {}} onSelectionCleared={() => {}} />
      <button type="button" onClick={() => changeSet.setCell(0, 2, 'edited')}>
        edit
      </button>
      <button type="button" onClick={() => changeSet.guard(onAction)}>
        next page
      </button>
      <output data-testid="note">{String(changeSet.shownRows[0]?.values[2])}</output>
      {changeSet.guardDialog}
    </div>
  );
}

describe('the unsaved-changes guard', () => {
  it('runs at once without edits; with edits Cancel keeps them and "Discard changes" drops them and runs', async () => {
    const user = userEvent.setup();
    const onAction = vi.fn();
    render(<Grid columns={keyed} onAction={onAction} />);
    await user.click(screen.getByText('next page'));
    expect(onAction).toHaveBeenCalledTimes(1);

    await user.click(screen.getByText('edit'));
    expect(tabStore.getState().isTabDirty('tab-1')).toBe(true);
    await user.click(screen.getByText('next page'));
    expect(screen.getByRole('alertdialog', { name: 'Discard unsaved changes?' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(onAction).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('note').textContent).toBe('edited');

    await user.click(screen.getByText('next page'));
    await user.click(screen.getByRole('button', { name: 'Discard changes' }));
    expect(onAction).toHaveBeenCalledTimes(2);
    expect(screen.getByTestId('note').textContent).toBe('a');
    expect(tabStore.getState().isTabDirty('tab-1')).toBe(false);
  });

  it('sees an edit made in the same tick, before any redraw', () => {
    const { result } = renderHook(() => useGrid(keyed));
    const action = vi.fn();
    act(() => {
      result.current.setCell(1, 2, 'x');
      expect(result.current.pendingRef.current).toBe(true);
      result.current.guard(action);
    });
    expect(action).not.toHaveBeenCalled();
  });
});

describe('the toolbar', () => {
  it('shows the read-only badge and no editing button for a table without a key', () => {
    render(<Grid columns={keyed.map((info) => ({ ...info, is_primary_key: false }))} selected={new Set(['__nopk_0'])} />);
    expect(screen.getByTitle("Read-only: table has no primary key, so rows can't be addressed for updates or deletes").textContent).toBe(
      ' Read-only: no primary key',
    );
    expect(screen.queryByRole('button', { name: /Add Row|Test Data|Delete/ })).toBeNull();
  });

  it('counts the changes on Save and names the selection on the delete button', async () => {
    const user = userEvent.setup();
    render(<Grid columns={keyed} selected={new Set(['[1]', '[2]'])} />);
    expect(screen.queryByRole('button', { name: /Save/ })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Add Row' }));
    expect(screen.getByRole('button', { name: 'Save 1 change' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Test Data' }));
    expect(toastStore.getState().toasts.map((toast) => toast.message)).toEqual(['Generated test row with random data']);
    await user.click(screen.getByRole('button', { name: 'Delete 2 rows' }));
    expect(screen.getByRole('button', { name: 'Save 4 changes' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: /Discard/ }));
    expect(screen.queryByRole('button', { name: /Save/ })).toBeNull();
  });
});

describe('cells and menu items', () => {
  const hook = (columns: ColumnInfo[] | null) => renderHook(() => useGrid(columns)).result;
  const labels = (changeSet: ChangeSetApi, rowIdx: number, colIdx: number, selected: string[] = []) =>
    editingMenuItems(changeSet, { rowIdx, colIdx, columns: keyed, selectedKeys: new Set(selected), clearSelection: () => {}, closeViewer: () => {} }).map(
      (item) => item.label,
    );

  it('refuses a bad integer with a toast naming the column and records nothing', () => {
    const changeSet = hook(keyed);
    act(() => changeSet.current.commitTypedCell(0, 1, '1.5'));
    expect(toastStore.getState().toasts).toMatchObject([{ message: 'qty: Expected integer, got "1.5"', type: 'error' }]);
    expect(changeSet.current.pending).toBe(false);
    act(() => changeSet.current.commitTypedCell(0, 1, ' 12 '));
    expect(changeSet.current.shownRows[0].values[1]).toBe(12);
    expect(changeSet.current.isCellModified(0, 1)).toBe(true);
  });

  // Row 0 as fetched, row 1 marked for deletion, row 2 a new row.
  const withNewAndDeletedRow = () => {
    const changeSet = hook(keyed);
    act(() => {
      changeSet.current.addRow();
      changeSet.current.toggleDelete(1);
    });
    return changeSet;
  };

  it('shows placeholders on a new row, and keeps its empty auto-generated cell and deleted rows from editing', () => {
    const changeSet = withNewAndDeletedRow();
    expect([0, 1, 2].map((col) => changeSet.current.placeholder(2, col))).toEqual(['auto', 'default', null]);
    expect([0, 1, 2].map((col) => changeSet.current.isCellEditable(2, col))).toEqual([false, true, true]);
    expect(changeSet.current.isCellEditable(1, 2)).toBe(false);
    expect(changeSet.current.isCellEditable(0, 0)).toBe(true);
  });

  it('offers the items that fit the row', () => {
    const changeSet = withNewAndDeletedRow();
    const table: [string, number, number, string[], string[]][] = [
      ['a fetched row with a value', 0, 2, [], ['Set note to NULL', 'Delete row']],
      ['a NOT NULL column', 0, 1, [], ['Delete row']],
      ['a fetched NULL cell', 1, 2, [], ['Undo delete']],
      ['the row-number column', 0, -1, [], ['Delete row']],
      ['a new row', 2, 2, [], ['Set note to NULL', 'Remove new row']],
      ['one of several selected rows', 0, 2, ['[1]', '__ins_1'], ['Set note to NULL', 'Delete 2 selected rows']],
    ];
    for (const [label, rowIdx, colIdx, selected, expected] of table) expect(labels(changeSet.current, rowIdx, colIdx, selected), label).toEqual(expected);
  });

  it('makes nothing editable and offers nothing on a table without a key', () => {
    const changeSet = hook(keyed.map((info) => ({ ...info, is_primary_key: false })));
    let tempId = -1;
    act(() => {
      tempId = changeSet.current.addRow();
      changeSet.current.deleteKeys(['__nopk_0']);
      changeSet.current.setCell(0, 2, 'x');
    });
    expect(tempId).toBe(0);
    expect(changeSet.current.pending).toBe(false);
    expect(changeSet.current.isCellEditable(0, 2)).toBe(false);
    expect(labels(changeSet.current, 0, 2)).toEqual([]);
  });

  it('keeps every edit pending after a failed save and shows the reason', async () => {
    const onSaved = vi.fn();
    const changeSet = renderHook(() => useGrid(keyed, onSaved)).result;
    act(() => changeSet.current.setCell(0, 2, 'x'));
    await act(() => changeSet.current.save());
    expect(changeSet.current.saveError).toBe('The command bridge is not available outside the application window');
    expect(changeSet.current).toMatchObject({ pending: true, changeCount: 1, saving: false });
    expect(onSaved).not.toHaveBeenCalled();
  });
});
