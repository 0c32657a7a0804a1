import { describe, expect, it } from 'vitest';
import { gridQueryText } from './explainQueryText';

describe('the statement of the shown page', () => {
  it.each([
    ['postgres', { filter: null, sort: [], page: 0 }, 'SELECT * FROM "public"."a""b" LIMIT 50 OFFSET 0'],
    ['mssql', { filter: null, sort: [], page: 0 }, 'SELECT * FROM [public].[a"b] ORDER BY (SELECT NULL) OFFSET 0 ROWS FETCH NEXT 50 ROWS ONLY'],
    [
      'mysql',
      {
        filter: '`n` > 1',
        sort: [
          { column: 'n', direction: 'desc' as const },
          { column: 'x`y', direction: 'asc' as const },
        ],
        page: 2,
      },
      'SELECT * FROM `public`.`a"b` WHERE `n` > 1 ORDER BY `n` desc, `x``y` asc LIMIT 50 OFFSET 100',
    ],
    ['sqlite', { filter: null, sort: [], page: 1 }, 'SELECT * FROM "a""b" LIMIT 50 OFFSET 50'],
  ] as const)('%s', (kind, query, expected) => {
    expect(gridQueryText(kind, { schema: 'public', table: 'a"b', ...query })).toBe(expected);
  });
});
