// Tab ids from names chosen to collide when joined plainly: fixed words as names, names holding the
// separator, the escape character and the fixed-segment mark.
import { describe, expect, it } from 'vitest';
import { objectNodeId } from './nodeIds';
import { activityTabId, ddlTabId, erdTabId, functionDdlTabId, queryStatsTabId, queryTabId, rolesTabId, tableStructureTabId, tableTabId } from './tabIds';

type Built = [label: string, id: string];

const at = 1700000000000;

// Each row is a different tab; plainly joined, some pairs of rows would share an id.
const tabs: Built[] = [
  ['data of c/db/s/t', tableTabId('c', 'db', 's', 't')],
  ['structure of c/db/s/t', tableStructureTabId('c', 'db', 's', 't')],
  ['data of connection "table"', tableTabId('table', 'c', 'db', 's')],
  ['data of table "a:b"', tableTabId('c', 'db', 's', 'a:b')],
  ['data of schema "s:a", table "b"', tableTabId('c', 'db', 's:a', 'b')],
  ['data of table "@table"', tableTabId('c', 'db', 's', '@table')],
  ['data of table "%40table"', tableTabId('c', 'db', 's', '%40table')],
  ['data of connection "query", table of digits', tableTabId('query', 'c', 'db', String(at))],
  ['query on database db', queryTabId('c', 'db', at)],
  ['query on database "db:x"', queryTabId('c', 'db:x', at)],
  ['query on table x of db', queryTabId('c', 'db', at, 'x')],
  ['query on table "query"', queryTabId('c', 'db', at, 'query')],
  ['query on connection "@query"', queryTabId('@query', 'c', at)],
  ['DDL of table t', ddlTabId('c', 'db', 's', 't')],
  ['DDL of function t', functionDdlTabId('c', 'db', 's', 't')],
  ['DDL of table "@fn"', ddlTabId('c', 'db', 's', '@fn')],
  ['diagram of schema s', erdTabId('c', 'db', 's')],
  ['diagram of schema "s:t"', erdTabId('c', 'db', 's:t')],
  ['activity of c', activityTabId('c')],
  ['activity of c opened at a time', activityTabId('c', at)],
  ['activity of connection "c:1"', activityTabId(`c:${at}`)],
  ['query statistics of c', queryStatsTabId('c', at)],
  ['roles of c', rolesTabId('c')],
  ['roles of connection "@activity"', rolesTabId('@activity')],
];

describe('tab ids', () => {
  it('differ for every pair of different tabs', () => {
    const byId = new Map<string, string[]>();
    for (const [label, id] of tabs) byId.set(id, [...(byId.get(id) ?? []), label]);
    expect([...byId.values()].filter((labels) => labels.length > 1)).toEqual([]);
  });

  it.each([
    ['a data tab is its table node', tableTabId('c:1', 'db', 's', 'a:b'), objectNodeId('c:1', 'db', 's', 'a:b')],
    ['a structure tab marks its kind', tableStructureTabId('c', 'db', 's', 't'), '@table:c:db:s:t'],
    ['a query tab on a database', queryTabId('c', 'my@db', at), `@query:c:my%40db:${at}`],
    ['a query tab on a table', queryTabId('c', 'db', at, '50%'), `@query:c:db:50%25:${at}`],
    ['the activity tab of a connect', activityTabId('c:1'), '@activity:c%3A1'],
    ['roles of a connection', rolesTabId('c'), '@roles:c'],
  ])('%s', (_case, id, expected) => {
    expect(id).toBe(expected);
  });
});
