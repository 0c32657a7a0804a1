// The derived constraint rows: which indexes count as the primary key, the order of the rows and
// the wording of each kind.
import { describe, expect, it } from 'vitest';
import type { ColumnInfo, ForeignKeyInfo, IndexInfo } from '../lib/records';
import { columnInfo } from '../../tests/fixtures/catalogRecords';
import { deriveConstraints, type ConstraintRow } from './constraints';

const key = (name: string) => columnInfo(name, { is_primary_key: true, is_nullable: false });
const required = (name: string) => columnInfo(name, { is_nullable: false });
const index = (name: string, columns: string[], is_unique = true): IndexInfo => ({ name, columns, is_unique, index_type: 'btree' });
const foreignKey = (name: string, column: string, table: string, referenced: string): ForeignKeyInfo => ({
  name,
  column,
  referenced_table: table,
  referenced_column: referenced,
  on_delete: 'CASCADE',
  on_update: 'NO ACTION',
});

describe('deriveConstraints', () => {
  it('lists the key, the unique indexes other than the key, the foreign keys and the NOT NULL columns, in that order', () => {
    const rows = deriveConstraints(
      'orders',
      [key('id'), required('email'), columnInfo('customer_id'), required('product_id'), columnInfo('note')],
      [index('orders_pkey', ['id']), index('orders_id_key', ['id']), index('orders_email_key', ['email']), index('orders_note_idx', ['note'], false)],
      [foreignKey('orders_customer_fk', 'customer_id', 'customers', 'id'), foreignKey('orders_product_fk', 'product_id', 'products', 'sku')],
    );
    expect(rows).toEqual<ConstraintRow[]>([
      { type: 'PRIMARY KEY', name: 'orders_pkey', definition: '(id)' },
      { type: 'UNIQUE', name: 'orders_email_key', definition: '(email)' },
      { type: 'FOREIGN KEY', name: 'orders_customer_fk', definition: '(customer_id) REFERENCES customers(id)' },
      { type: 'FOREIGN KEY', name: 'orders_product_fk', definition: '(product_id) REFERENCES products(sku)' },
      { type: 'NOT NULL', name: '3 columns', definition: 'id, email, product_id' },
    ]);
  });

  it.each<[string, ColumnInfo[], IndexInfo[], ConstraintRow[]]>([
    [
      'a unique index on the key columns in another order is a constraint of its own',
      [key('a'), key('b')],
      [index('pair_pkey', ['a', 'b']), index('pair_ba', ['b', 'a'])],
      [
        { type: 'PRIMARY KEY', name: 'pair_pkey', definition: '(a, b)' },
        { type: 'UNIQUE', name: 'pair_ba', definition: '(b, a)' },
        { type: 'NOT NULL', name: '2 columns', definition: 'a, b' },
      ],
    ],
    [
      'the key is named after the table whatever its index is called; one NOT NULL column is singular',
      [key('code'), columnInfo('label')],
      [index('custom_key_name', ['code'])],
      [
        { type: 'PRIMARY KEY', name: 'pair_pkey', definition: '(code)' },
        { type: 'NOT NULL', name: '1 column', definition: 'code' },
      ],
    ],
    [
      'without a key every unique index is listed, an expression index (no column name) too',
      [columnInfo('a'), columnInfo('b')],
      [index('by_expression', ['']), index('by_a', ['a'])],
      [
        { type: 'UNIQUE', name: 'by_expression', definition: '()' },
        { type: 'UNIQUE', name: 'by_a', definition: '(a)' },
      ],
    ],
    ['a table with nothing to say gives no rows', [columnInfo('a')], [index('plain', ['a'], false)], []],
  ])('%s', (_case, columns, indexes, expected) => {
    expect(deriveConstraints('pair', columns, indexes, [])).toEqual(expected);
  });
});
