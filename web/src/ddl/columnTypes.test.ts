import { describe, expect, it } from 'vitest';
import { autoIdColumnType, defaultColumnType, supportsColumnConstraints, typeListFor, typeOptions } from './columnTypes';

describe('column types per kind', () => {
  it.each([
    // kind, first offered type, count, new column, id column, NOT NULL and DEFAULT
    ['postgres', 'integer', 20, 'text', 'serial', true],
    [undefined, 'integer', 20, 'text', 'serial', true],
    ['unknown', 'integer', 20, 'text', 'serial', true],
    ['cockroachdb', 'INT8', 17, 'STRING', 'SERIAL', true],
    ['mysql', 'INT', 20, 'VARCHAR(255)', 'INT AUTO_INCREMENT', true],
    ['mariadb', 'INT', 20, 'VARCHAR(255)', 'INT AUTO_INCREMENT', true],
    ['tidb', 'INT', 20, 'VARCHAR(255)', 'INT AUTO_INCREMENT', true],
    ['mssql', 'INT', 20, 'NVARCHAR(255)', 'INT IDENTITY(1,1)', true],
    ['sqlite', 'INTEGER', 7, 'TEXT', 'INTEGER', true],
    ['cassandra', 'uuid', 18, 'text', 'uuid', false],
  ])('%s', (kind, first, count, column, id, constraints) => {
    const types = typeListFor(kind);
    expect(types[0]).toBe(first);
    expect(types).toHaveLength(count);
    expect(types).toContain(column);
    expect(types).toContain(id);
    expect(defaultColumnType(kind)).toBe(column);
    expect(autoIdColumnType(kind)).toBe(id);
    expect(supportsColumnConstraints(kind)).toBe(constraints);
  });

  it('keeps a current type that the list does not offer selectable, first', () => {
    expect(typeOptions(['INT', 'TEXT'], 'geometry').map((option) => option.value)).toEqual(['geometry', 'INT', 'TEXT']);
    expect(typeOptions(['INT', 'TEXT'], 'TEXT').map((option) => option.value)).toEqual(['INT', 'TEXT']);
    expect(typeOptions(['INT'], '')).toEqual([{ value: 'INT', label: 'INT' }]);
  });
});
