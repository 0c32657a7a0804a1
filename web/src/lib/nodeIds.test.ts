// Explorer ids: names that look like fixed segments, or hold the separator or the escape
// characters, never give two tree positions the same id, and the subtree rule follows the tree.
import { describe, expect, it } from 'vitest';
import {
  connectionNodeId,
  databaseNodeId,
  emptyRowId,
  errorRowId,
  escapeSegment,
  folderEmptyRowId,
  folderNodeId,
  folderRowId,
  functionNodeId,
  isInSubtree,
  objectNodeId,
  partitionGroupNodeId,
  partitionNodeId,
  schemaNodeId,
} from './nodeIds';

// Names chosen to meet the fixed segments and each other once written.
const trickyNames = [
  'tables',
  'views',
  'functions',
  'partitions',
  'fn',
  'error',
  'empty',
  'group',
  '@tables',
  '@fn',
  'a:b',
  'a%3Ab',
  'a%253Ab',
  'a@b',
  'a%40b',
  '%',
  ':',
  '@',
  '',
  'x:@tables',
];

function everyId(): [string, string][] {
  const ids: [string, string][] = [];
  const add = (what: string, id: string) => ids.push([what, id]);
  for (const connection of ['c', 'c:d', 'group']) {
    add(`connection ${connection}`, connectionNodeId(connection));
    for (const database of ['d', 'd:s']) {
      add(`database ${connection}/${database}`, databaseNodeId(connection, database));
      for (const schema of ['s', 's:tables', 'tables']) {
        const where = `${connection}/${database}/${schema}`;
        add(`schema ${where}`, schemaNodeId(connection, database, schema));
        for (const kind of ['tables', 'views', 'functions'] as const) {
          const folder = folderNodeId(connection, database, schema, kind);
          add(`folder ${kind} ${where}`, folder);
          add(`error row of folder ${kind} ${where}`, errorRowId(folder));
          add(`empty row of folder ${kind} ${where}`, emptyRowId(folder));
        }
        for (const name of trickyNames) {
          const table = objectNodeId(connection, database, schema, name);
          const group = partitionGroupNodeId(table);
          add(`object ${name} ${where}`, table);
          add(`function ${name} ${where}`, functionNodeId(connection, database, schema, name));
          add(`second overload ${name} ${where}`, functionNodeId(connection, database, schema, name, 2));
          add(`partition group of ${name} ${where}`, group);
          for (const partition of ['p', 'partitions', '@partitions']) {
            add(`partition ${partition} of ${name} ${where}`, partitionNodeId(group, partition));
          }
        }
      }
    }
  }
  for (const folder of ['Prod', 'c', '@group', 'a:b', '']) {
    add(`folder row ${folder}`, folderRowId(folder));
    add(`empty folder row ${folder}`, folderEmptyRowId(folder));
  }
  return ids;
}

describe('explorer ids', () => {
  it('gives every tree position its own id', () => {
    const byId = new Map<string, string>();
    for (const [what, id] of everyId()) {
      expect(byId.get(id), `${what} shares ${JSON.stringify(id)}`).toBeUndefined();
      byId.set(id, what);
    }
  });

  it.each(trickyNames)('writes the name %j with neither separator nor marker, and reads it back', (name) => {
    const written = escapeSegment(name);
    expect(written).not.toMatch(/[:@]/);
    expect(decodeURIComponent(written)).toBe(name);
  });

  const schema = schemaNodeId('c', 'd', 's');
  const table = objectNodeId('c', 'd', 's', 'orders');
  const group = partitionGroupNodeId(table);
  it.each([
    ['the node itself', schema, schema, true],
    ['a table under its schema', table, schema, true],
    ['a table under its database', table, databaseNodeId('c', 'd'), true],
    ['a folder under its schema', folderNodeId('c', 'd', 's', 'tables'), schema, true],
    ['a partition under its table', partitionNodeId(group, 'p1'), table, true],
    ['a table not under a folder named like it', objectNodeId('c', 'd', 's', 'tables'), folderNodeId('c', 'd', 's', 'tables'), false],
    ['a schema not under one whose name it extends', schemaNodeId('c', 'd', 'sales'), schemaNodeId('c', 'd', 's'), false],
    ['a schema "a:b" not under schema "a"', objectNodeId('c', 'd', 'a:b', 'x'), schemaNodeId('c', 'd', 'a'), false],
    ['a database "d:s" not under database "d"', databaseNodeId('c', 'd:s'), databaseNodeId('c', 'd'), false],
    ['a connection "c:d" not under connection "c"', connectionNodeId('c:d'), connectionNodeId('c'), false],
    ['a connection not under a folder row of its name', connectionNodeId('@group:c'), folderRowId('c'), false],
    ['a second overload not under the first', functionNodeId('c', 'd', 's', 'f', 2), functionNodeId('c', 'd', 's', 'f'), false],
  ])('%s: %j in %j is %s', (_case, id, root, inside) => {
    expect(isInSubtree(id, root)).toBe(inside);
  });
});
