// @vitest-environment jsdom
// The filter bar driven as a user would, with the rows held by a host as the grid holds them: what each
// action does to the rows and what it applies.
import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ColumnInfo, DbType } from '../../lib/records';
import { FilterBar } from './FilterBar';
import type { FilterCondition } from './filterCondition';

afterEach(cleanup);

function column(name: string, data_type: string): ColumnInfo {
  return { name, data_type, is_nullable: true, is_primary_key: true, default_value: null, ordinal_position: 1, is_auto_generated: false };
}

const columns = [column('id', 'integer'), column('name', 'text')];

function renderBar(dbType: DbType = 'postgres', initial: FilterCondition[] | null = null) {
  const onApply = vi.fn<(filter: string | null) => void>();
  const onClose = vi.fn();
  let shown: FilterCondition[] | null = initial;
  function Host() {
    const [conditions, setConditions] = useState<FilterCondition[] | null>(initial);
    shown = conditions;
    return <FilterBar columns={columns} conditions={conditions} onConditionsChange={setConditions} onApply={onApply} onClose={onClose} dbType={dbType} />;
  }
  render(<Host />);
  return { onApply, onClose, rows: () => shown, user: userEvent.setup() };
}

const conditionRows = () => [...document.querySelectorAll<HTMLElement>('.filter-condition')];
const valueInputs = () => screen.getAllByPlaceholderText<HTMLInputElement>('Value...');
const removeButtons = () => screen.queryAllByRole('button', { name: 'Remove condition' });

async function choose(user: ReturnType<typeof userEvent.setup>, row: HTMLElement, select: 'Column' | 'Operator', option: string) {
  await user.click(within(row).getByRole('button', { name: select }));
  await user.click(screen.getByRole('option', { name: option }));
}

describe('FilterBar', () => {
  it('offers remove only with more than one row, and Add appends a row on the first column', async () => {
    const { user, rows } = renderBar();
    expect(conditionRows()).toHaveLength(1);
    expect(removeButtons()).toHaveLength(0);
    expect(screen.queryByTitle('Click to toggle AND/OR')).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Add' }));
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(rows()?.map(({ column, operator, value, join }) => [column, operator, value, join])).toEqual([
      ['id', '=', '', 'AND'],
      ['id', '=', '', 'AND'],
      ['id', '=', '', 'AND'],
    ]);
    expect(new Set(rows()?.map((row) => row.id)).size).toBe(3);
    expect(removeButtons()).toHaveLength(3);
    expect(screen.getAllByTitle('Click to toggle AND/OR')).toHaveLength(2);

    await user.type(valueInputs()[2], 'kept');
    await user.click(removeButtons()[1]);
    await user.click(removeButtons()[0]);
    expect(conditionRows()).toHaveLength(1);
    expect(valueInputs()[0].value).toBe('kept');
    expect(removeButtons()).toHaveLength(0);
  });

  it('toggles joins and applies the rows grouped from the left, with Enter in a value', async () => {
    const { user, onApply } = renderBar();
    await user.type(valueInputs()[0], '1');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    await choose(user, conditionRows()[1], 'Column', 'name');
    await user.type(valueInputs()[1], "O'Brien");
    await user.click(screen.getByRole('button', { name: 'Add' }));
    await choose(user, conditionRows()[2], 'Operator', 'IS NULL');
    expect(valueInputs()).toHaveLength(2);
    await user.click(within(conditionRows()[2]).getByTitle('Click to toggle AND/OR'));
    expect(within(conditionRows()[2]).getByTitle('Click to toggle AND/OR').textContent).toBe('OR');

    await user.type(valueInputs()[1], '{Enter}');
    expect(onApply).toHaveBeenLastCalledWith(`("id" = 1 AND "name" = 'O''Brien') OR "id" IS NULL`);
    await user.click(screen.getByRole('button', { name: 'Apply' }));
    expect(onApply).toHaveBeenCalledTimes(2);
    expect(onApply).toHaveBeenLastCalledWith(`("id" = 1 AND "name" = 'O''Brien') OR "id" IS NULL`);
  });

  it('applies with the connection kind: ILIKE becomes LOWER() on MySQL', async () => {
    const { user, onApply } = renderBar('mysql');
    await choose(user, conditionRows()[0], 'Column', 'name');
    await choose(user, conditionRows()[0], 'Operator', 'ILIKE');
    await user.type(valueInputs()[0], 'a\\b%{Enter}');
    expect(onApply).toHaveBeenLastCalledWith("LOWER(`name`) LIKE LOWER('a\\\\b%')");
  });

  it('applies null while every row is blank', async () => {
    const { user, onApply } = renderBar();
    await user.type(valueInputs()[0], '   {Enter}');
    expect(onApply).toHaveBeenLastCalledWith(null);
  });

  it('Clear resets to the single default row and applies null', async () => {
    const initial: FilterCondition[] = [
      { id: 'fk-1', column: 'name', operator: 'LIKE', value: 'x%', join: 'AND' },
      { id: '2', column: 'id', operator: '>', value: '3', join: 'OR' },
    ];
    const { user, onApply, rows } = renderBar('postgres', initial);
    await user.click(screen.getByRole('button', { name: 'Clear' }));
    expect(rows()).toEqual([{ id: '1', column: 'id', operator: '=', value: '', join: 'AND' }]);
    expect(onApply).toHaveBeenCalledExactlyOnceWith(null);
    expect(valueInputs()[0].value).toBe('');
  });

  it('close leaves the rows and the applied filter alone', async () => {
    const { user, onApply, onClose, rows } = renderBar();
    await user.type(valueInputs()[0], '7');
    const before = rows();
    await user.click(screen.getByRole('button', { name: 'Close filter bar' }));
    expect(onClose).toHaveBeenCalledOnce();
    expect(onApply).not.toHaveBeenCalled();
    expect(rows()).toBe(before);
  });
});
