// Recording the editor's changes, reading a column through them, and the list one apply sends.
import { describe, expect, it } from 'vitest';
import { columnInfo } from '../../tests/fixtures/catalogRecords';
import type { AlterTableOperation } from '../lib/records';
import {
  effectiveColumnState,
  isChanged,
  isDropped,
  operationsToSend,
  orderAlterOperations,
  recordChange,
  recordRename,
  toggleDrop,
} from './alterOperations';
import type { PendingColumn } from './alterTableSql';

const column = columnInfo;

const qty = column('qty');

describe('recording changes of an existing column', () => {
  it('shows a rename and a later type change together, and sends the rename first', () => {
    let operations = recordRename([], qty, ' amount ');
    operations = recordChange(operations, qty, { op: 'change_type', new_type: 'bigint' });
    expect(effectiveColumnState(operations, qty)).toEqual({ name: 'amount', type: 'bigint', nullable: true, default_value: null });
    expect(operationsToSend(operations, [], undefined)).toEqual([
      { op: 'rename_column', old_name: 'qty', new_name: 'amount' },
      { op: 'change_type', column_name: 'amount', new_type: 'bigint' },
    ]);
  });

  it('carries changes made before a rename over to the new name, and back', () => {
    let operations = recordChange([], qty, { op: 'change_type', new_type: 'bigint' });
    operations = recordChange(operations, qty, { op: 'set_default', default_value: '0' });
    operations = recordRename(operations, qty, 'amount');
    expect(effectiveColumnState(operations, qty)).toEqual({ name: 'amount', type: 'bigint', nullable: true, default_value: '0' });
    expect(operationsToSend(operations, [], undefined)).toEqual([
      { op: 'rename_column', old_name: 'qty', new_name: 'amount' },
      { op: 'change_type', column_name: 'amount', new_type: 'bigint' },
      { op: 'set_default', column_name: 'amount', default_value: '0' },
    ]);
    operations = recordRename(operations, qty, 'total');
    expect(operations.filter((operation) => operation.op === 'rename_column')).toHaveLength(1);
    expect(effectiveColumnState(operations, qty)).toMatchObject({ name: 'total', type: 'bigint' });
    operations = recordRename(operations, qty, 'qty');
    expect(operations).toEqual([
      { op: 'change_type', column_name: 'qty', new_type: 'bigint' },
      { op: 'set_default', column_name: 'qty', default_value: '0' },
    ]);
  });

  it('keeps a drop recorded before a rename on the renamed column', () => {
    const operations = recordRename(toggleDrop([], qty), qty, 'gone');
    expect(isDropped(operations, qty)).toBe(true);
    expect(orderAlterOperations(operations)).toEqual([
      { op: 'rename_column', old_name: 'qty', new_name: 'gone' },
      { op: 'drop_column', column_name: 'gone' },
    ]);
    expect(isDropped(toggleDrop(operations, qty), qty)).toBe(false);
  });

  it.each<[string, (operations: AlterTableOperation[]) => AlterTableOperation[], number, boolean]>([
    ['renaming back to the stored name', (ops) => recordRename(recordRename(ops, qty, 'x'), qty, 'qty'), 0, false],
    ['an empty name', (ops) => recordRename(recordRename(ops, qty, 'x'), qty, '  '), 0, false],
    ['toggling nullable twice', (ops) => recordChange(recordChange(ops, qty, { op: 'set_nullable', nullable: false }), qty, { op: 'set_nullable', nullable: true }), 1, false],
    ['a default typed and then cleared', (ops) => recordChange(recordChange(ops, qty, { op: 'set_default', default_value: '1' }), qty, { op: 'set_default', default_value: null }), 1, false],
    ['a type chosen twice', (ops) => recordChange(recordChange(ops, qty, { op: 'change_type', new_type: 'text' }), qty, { op: 'change_type', new_type: 'bigint' }), 1, true],
    ['a drop undone', (ops) => toggleDrop(toggleDrop(ops, qty), qty), 0, false],
  ])('%s', (_case, edit, count, changed) => {
    const operations = edit([]);
    expect(operations).toHaveLength(count);
    expect(isChanged(operations, qty)).toBe(changed);
  });

  it('compares an absent default with a cleared one as equal', () => {
    const withDefault = column('d', { default_value: "'x'" });
    expect(isChanged(recordChange([], withDefault, { op: 'set_default', default_value: null }), withDefault)).toBe(true);
    expect(effectiveColumnState([{ op: 'set_default', column_name: 'd', default_value: null }], withDefault).default_value).toBeNull();
  });
});

describe('the list one apply sends', () => {
  const pending = (name: string, fields: Partial<PendingColumn> = {}): PendingColumn => ({ name, data_type: 'text', is_nullable: true, default_value: '', ...fields });

  it('puts the table rename first and the column renames next, adds only named new columns, trimmed', () => {
    const operations: AlterTableOperation[] = [
      { op: 'drop_column', column_name: 'a' },
      { op: 'rename_column', old_name: 'b', new_name: 'c' },
      { op: 'set_nullable', column_name: 'd', nullable: false },
      { op: 'rename_column', old_name: 'e', new_name: 'f' },
    ];
    expect(operationsToSend(operations, [pending(' n ', { is_nullable: false, default_value: '1' }), pending('  ')], 'orders2')).toEqual([
      { op: 'rename_table', new_name: 'orders2' },
      { op: 'rename_column', old_name: 'b', new_name: 'c' },
      { op: 'rename_column', old_name: 'e', new_name: 'f' },
      { op: 'drop_column', column_name: 'a' },
      { op: 'set_nullable', column_name: 'd', nullable: false },
      { op: 'add_column', column: { name: 'n', data_type: 'text', is_nullable: false, is_primary_key: false, default_value: '1' } },
    ]);
    expect(operationsToSend([], [pending('')], undefined)).toEqual([]);
  });
});
