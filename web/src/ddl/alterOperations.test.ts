// Recording the editor's changes, reading a column through them, the list one apply sends, and the
// work left after a partial apply, read against the columns as the applied operations leave them.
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
  withoutApplied,
  type AlterWork,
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
    [
      'toggling nullable twice',
      (ops) => recordChange(recordChange(ops, qty, { op: 'set_nullable', nullable: false }), qty, { op: 'set_nullable', nullable: true }),
      0,
      false,
    ],
    [
      'a default typed and then cleared',
      (ops) => recordChange(recordChange(ops, qty, { op: 'set_default', default_value: '1' }), qty, { op: 'set_default', default_value: null }),
      0,
      false,
    ],
    [
      'a type chosen and then the stored one again',
      (ops) => recordChange(recordChange(ops, qty, { op: 'change_type', new_type: 'text' }), qty, { op: 'change_type', new_type: 'integer' }),
      0,
      false,
    ],
    [
      'nullability put back on a renamed column, whose rename stays',
      (ops) =>
        recordChange(recordChange(recordRename(ops, qty, 'amount'), qty, { op: 'set_nullable', nullable: false }), qty, {
          op: 'set_nullable',
          nullable: true,
        }),
      1,
      true,
    ],
    [
      'a type chosen twice',
      (ops) => recordChange(recordChange(ops, qty, { op: 'change_type', new_type: 'text' }), qty, { op: 'change_type', new_type: 'bigint' }),
      1,
      true,
    ],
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
  const pending = (name: string, fields: Partial<PendingColumn> = {}): PendingColumn => ({
    name,
    data_type: 'text',
    is_nullable: true,
    default_value: '',
    ...fields,
  });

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

describe('the work left after a partial apply', () => {
  const pending = (name: string): PendingColumn => ({ name, data_type: 'int', is_nullable: true, default_value: '' });
  const work = (operations: AlterTableOperation[], pendingNewColumns: PendingColumn[] = [], tableNameLocal = 't'): AlterWork => ({
    tableNameLocal,
    operations,
    pendingNewColumns,
  });
  const [w, v, a, x] = ['w', 'v', 'a', 'x'].map((name) => column(name));
  const afterEdits = (...edits: ((operations: AlterTableOperation[]) => AlterTableOperation[])[]) =>
    edits.reduce((operations, edit) => edit(operations), [] as AlterTableOperation[]);

  it.each<{ label: string; before: AlterWork; applied: number; after: AlterWork; reloaded?: (left: AlterTableOperation[]) => void }>([
    {
      label: 'a rename applied leaves it, the failing change and a new column stay',
      before: work(
        [
          { op: 'rename_column', old_name: 'w', new_name: 'w2' },
          { op: 'set_nullable', column_name: 'v', nullable: false },
        ],
        [pending('extra2')],
      ),
      applied: 1,
      after: work([{ op: 'set_nullable', column_name: 'v', nullable: false }], [pending('extra2')]),
    },
    {
      label: 'a change recorded before the applied rename addresses the renamed column, and follows a further rename',
      before: work(
        afterEdits(
          (ops) => recordChange(ops, w, { op: 'set_default', default_value: '0' }),
          (ops) => recordRename(ops, w, 'w2'),
        ),
      ),
      applied: 1,
      after: work([{ op: 'set_default', column_name: 'w2', default_value: '0' }]),
      reloaded: (left) => {
        const w2 = column('w2');
        expect(effectiveColumnState(left, w2)).toMatchObject({ name: 'w2', default_value: '0' });
        const renamedAgain = recordRename(left, w2, 'w3');
        expect(operationsToSend(renamedAgain, [], undefined)).toEqual([
          { op: 'rename_column', old_name: 'w2', new_name: 'w3' },
          { op: 'set_default', column_name: 'w3', default_value: '0' },
        ]);
      },
    },
    {
      label: 'a drop of a column renamed by the applied rename still drops it',
      before: work(
        afterEdits(
          (ops) => toggleDrop(ops, w),
          (ops) => recordRename(ops, w, 'gone'),
          (ops) => recordRename(ops, v, 'v2'),
        ),
      ),
      applied: 1,
      after: work([
        { op: 'drop_column', column_name: 'gone' },
        { op: 'rename_column', old_name: 'v', new_name: 'v2' },
      ]),
      reloaded: (left) => expect(isDropped(left, column('gone'))).toBe(true),
    },
    {
      label: 'a rename into the name the applied rename freed keeps its changes apart from the renamed column',
      before: work(
        afterEdits(
          (ops) => recordRename(ops, x, 'y'),
          (ops) => recordRename(ops, a, 'x'),
          (ops) => recordChange(ops, a, { op: 'set_nullable', nullable: false }),
        ),
      ),
      applied: 1,
      after: work([
        { op: 'rename_column', old_name: 'a', new_name: 'x' },
        { op: 'set_nullable', column_name: 'x', nullable: false },
      ]),
      reloaded: (left) => {
        expect(effectiveColumnState(left, a)).toMatchObject({ name: 'x', nullable: false });
        expect(isChanged(left, column('y'))).toBe(false);
      },
    },
    {
      label: 'applied new columns leave, the failing one and unnamed ones stay',
      before: work([{ op: 'drop_column', column_name: 'v' }], [pending(' e1 '), pending(''), pending('e2')]),
      applied: 2,
      after: work([], [pending(''), pending('e2')]),
    },
    {
      label: 'an applied table rename becomes the table name',
      before: work([{ op: 'drop_column', column_name: 'v' }], [], 'orders2'),
      applied: 1,
      after: work([{ op: 'drop_column', column_name: 'v' }], [], 'orders2'),
    },
    {
      label: 'nothing applied leaves the work as it was',
      before: work([{ op: 'drop_column', column_name: 'v' }], [pending('e')]),
      applied: 0,
      after: work([{ op: 'drop_column', column_name: 'v' }], [pending('e')]),
    },
  ])('$label', ({ before, applied, after, reloaded }) => {
    const sent = operationsToSend(before.operations, before.pendingNewColumns, before.tableNameLocal === 't' ? undefined : before.tableNameLocal);
    const left = withoutApplied(before, sent.slice(0, applied));
    expect(left).toEqual(after);
    // A stored draft, read back from its JSON, gives the same.
    expect(withoutApplied(JSON.parse(JSON.stringify(before)) as AlterWork, sent.slice(0, applied))).toEqual(after);
    reloaded?.(left.operations);
  });

  it('keeps a change the user made while the apply ran, and a second equal change once', () => {
    const sent: AlterTableOperation[] = [
      { op: 'rename_column', old_name: 'w', new_name: 'w2' },
      { op: 'set_default', column_name: 'v', default_value: '1' },
    ];
    const edited = work([
      { op: 'rename_column', old_name: 'w', new_name: 'w2' },
      { op: 'set_default', column_name: 'v', default_value: '2' },
    ]);
    expect(withoutApplied(edited, sent)).toEqual(work([{ op: 'set_default', column_name: 'v', default_value: '2' }]));
    const twice = work([
      { op: 'drop_column', column_name: 'v' },
      { op: 'drop_column', column_name: 'v' },
    ]);
    expect(withoutApplied(twice, [{ op: 'drop_column', column_name: 'v' }])).toEqual(work([{ op: 'drop_column', column_name: 'v' }]));
  });
});
