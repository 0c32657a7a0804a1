// How the alter-table editor records the user's changes of existing columns as operations, what a
// column looks like with them applied, the list that one apply sends, and what a partial apply leaves.
// Invariant: an operation names its column by the column's current name. A rename therefore carries
// the column's earlier operations over to the new name: the request sends every rename before the
// other operations, so they must address the column as it will be called by then.
import type { AlterTableOperation, ColumnDefinition, ColumnInfo } from '../lib/records';
import type { PendingColumn } from './alterTableSql';

type ColumnOperation = Extract<AlterTableOperation, { column_name: string }>;
type ChangeOp = Exclude<ColumnOperation['op'], 'drop_column'>;

export interface EffectiveColumn {
  name: string;
  type: string;
  nullable: boolean;
  default_value: string | null;
}

function renameOf(operations: readonly AlterTableOperation[], storedName: string) {
  return operations.find(
    (operation): operation is Extract<AlterTableOperation, { op: 'rename_column' }> => operation.op === 'rename_column' && operation.old_name === storedName,
  );
}

/** The column's name once its rename (if any) is applied. */
export function currentName(operations: readonly AlterTableOperation[], storedName: string): string {
  return renameOf(operations, storedName)?.new_name ?? storedName;
}

function recordedChange<Op extends ChangeOp>(operations: readonly AlterTableOperation[], op: Op, name: string) {
  return operations.find((operation): operation is Extract<AlterTableOperation, { op: Op }> => operation.op === op && operation.column_name === name);
}

export function effectiveColumnState(operations: readonly AlterTableOperation[], column: ColumnInfo): EffectiveColumn {
  const name = currentName(operations, column.name);
  const type = recordedChange(operations, 'change_type', name)?.new_type;
  const nullable = recordedChange(operations, 'set_nullable', name);
  const defaulted = recordedChange(operations, 'set_default', name);
  return {
    name,
    type: type ? type : column.data_type,
    nullable: nullable ? nullable.nullable : column.is_nullable,
    default_value: defaulted ? (defaulted.default_value ?? null) : column.default_value,
  };
}

export function isDropped(operations: readonly AlterTableOperation[], column: ColumnInfo): boolean {
  const name = currentName(operations, column.name);
  return operations.some((operation) => operation.op === 'drop_column' && operation.column_name === name);
}

export function isChanged(operations: readonly AlterTableOperation[], column: ColumnInfo): boolean {
  if (isDropped(operations, column)) return true;
  const state = effectiveColumnState(operations, column);
  return (
    state.name !== column.name ||
    state.type !== column.data_type ||
    state.nullable !== column.is_nullable ||
    (state.default_value ?? null) !== (column.default_value ?? null)
  );
}

/** Drops the column, or undoes its drop. */
export function toggleDrop(operations: readonly AlterTableOperation[], column: ColumnInfo): AlterTableOperation[] {
  const name = currentName(operations, column.name);
  if (isDropped(operations, column)) {
    return operations.filter((operation) => !(operation.op === 'drop_column' && operation.column_name === name));
  }
  return [...operations, { op: 'drop_column', column_name: name }];
}

/**
 * Commits a typed name: a rename to anything but the stored name (or nothing) replaces the column's
 * rename or is appended; the stored name or an empty text removes it. The column's other operations
 * follow it to its new name.
 */
export function recordRename(operations: readonly AlterTableOperation[], column: ColumnInfo, typed: string): AlterTableOperation[] {
  const newName = typed.trim();
  const before = currentName(operations, column.name);
  const existing = renameOf(operations, column.name);
  const renamesAway = newName !== '' && newName !== column.name;
  let next: AlterTableOperation[];
  if (!renamesAway) {
    next = operations.filter((operation) => operation !== existing);
  } else {
    const rename: AlterTableOperation = { op: 'rename_column', old_name: column.name, new_name: newName };
    next = existing ? operations.map((operation) => (operation === existing ? rename : operation)) : [...operations, rename];
  }
  const after = renamesAway ? newName : column.name;
  if (after === before) return next;
  return next.map((operation) => ('column_name' in operation && operation.column_name === before ? { ...operation, column_name: after } : operation));
}

type FieldChange = { op: 'change_type'; new_type: string } | { op: 'set_nullable'; nullable: boolean } | { op: 'set_default'; default_value: string | null };

/** Whether the change puts the field back to the column's own value, so nothing is left to run. */
function restoresStored(column: ColumnInfo, change: FieldChange): boolean {
  switch (change.op) {
    case 'change_type':
      return change.new_type === column.data_type;
    case 'set_nullable':
      return change.nullable === column.is_nullable;
    case 'set_default':
      return change.default_value === (column.default_value ?? null);
  }
}

/**
 * A type, nullability or default change under the column's current name, in place of an earlier one;
 * one that puts the field back to the column's own value takes the earlier one out instead, as a
 * rename back to the stored name does.
 */
export function recordChange(operations: readonly AlterTableOperation[], column: ColumnInfo, change: FieldChange): AlterTableOperation[] {
  const column_name = currentName(operations, column.name);
  const index = operations.findIndex((recorded) => recorded.op === change.op && 'column_name' in recorded && recorded.column_name === column_name);
  if (restoresStored(column, change)) return operations.filter((_recorded, at) => at !== index);
  const operation = { ...change, column_name } as AlterTableOperation;
  return index < 0 ? [...operations, operation] : operations.map((recorded, at) => (at === index ? operation : recorded));
}

/** Table renames first, then column renames, then the rest, each group in its own order. */
export function orderAlterOperations(operations: readonly AlterTableOperation[]): AlterTableOperation[] {
  const rank = (operation: AlterTableOperation) => (operation.op === 'rename_table' ? 0 : operation.op === 'rename_column' ? 1 : 2);
  return [0, 1, 2].flatMap((group) => operations.filter((operation) => rank(operation) === group));
}

export const namedPendingColumns = (columns: readonly PendingColumn[]) => columns.filter((column) => column.name.trim() !== '');

function additionOf(column: PendingColumn): AlterTableOperation {
  const definition: ColumnDefinition = {
    name: column.name.trim(),
    data_type: column.data_type,
    is_nullable: column.is_nullable,
    is_primary_key: false,
    default_value: column.default_value === '' ? null : column.default_value,
  };
  return { op: 'add_column', column: definition };
}

/** What one apply sends: the recorded operations, the named new columns and a table rename, in sending order. */
export function operationsToSend(
  operations: readonly AlterTableOperation[],
  pendingColumns: readonly PendingColumn[],
  newTableName: string | undefined,
): AlterTableOperation[] {
  const additions = namedPendingColumns(pendingColumns).map(additionOf);
  const rename: AlterTableOperation[] = newTableName ? [{ op: 'rename_table', new_name: newTableName }] : [];
  return orderAlterOperations([...rename, ...operations, ...additions]);
}

/** The part of a draft that an apply sends. */
export interface AlterWork {
  tableNameLocal: string;
  operations: AlterTableOperation[];
  pendingNewColumns: PendingColumn[];
}

const sameOperation = (one: AlterTableOperation, other: AlterTableOperation) => JSON.stringify(one) === JSON.stringify(other);

/** The items but one for each applied operation that an item would send. */
function withoutSent<Item>(items: readonly Item[], applied: readonly AlterTableOperation[], sends: (item: Item) => AlterTableOperation | undefined): Item[] {
  const unmatched = [...applied];
  return items.filter((item) => {
    const sent = sends(item);
    const at = sent ? unmatched.findIndex((operation) => sameOperation(operation, sent)) : -1;
    if (at >= 0) unmatched.splice(at, 1);
    return at < 0;
  });
}

/**
 * The work left once `applied`, the first operations of a request, stayed applied: they leave it, a
 * table rename among them becomes the table's name. The rest needs no renaming: the request runs in
 * order and each operation names a column as the ones before it leave it, which is how the work names
 * it (a rename under the column's name before any rename, every other change under its newest name),
 * so once the applied renames are the columns' own names the rest addresses the same columns.
 */
export function withoutApplied(work: AlterWork, applied: readonly AlterTableOperation[]): AlterWork {
  const tableName = applied.reduce((name, operation) => (operation.op === 'rename_table' ? operation.new_name : name), work.tableNameLocal);
  return {
    tableNameLocal: tableName,
    operations: withoutSent(work.operations, applied, (operation) => operation),
    pendingNewColumns: withoutSent(work.pendingNewColumns, applied, (column) => (column.name.trim() === '' ? undefined : additionOf(column))),
  };
}
