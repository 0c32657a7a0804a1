import { describe, expect, it } from 'vitest';
import { incomingFilterRows } from './incomingFilter';

describe('the condition row of a foreign-key jump', () => {
  const cases: [string, unknown, string, string][] = [
    ['a number', 42, '=', '42'],
    ['a text with a quote', "O'Brien", '=', "O'Brien"],
    ['a big integer sent as text', '9007199254740993', '=', '9007199254740993'],
    ['a boolean', false, '=', 'false'],
    ['an object as compact JSON', { a: [1, 2] }, '=', '{"a":[1,2]}'],
    ['null', null, 'IS NULL', ''],
    ['an absent value', undefined, 'IS NULL', ''],
  ];
  it.each(cases)('%s', (_name, value, operator, text) => {
    expect(incomingFilterRows({ column: 'customer_id', value, nonce: 17 })).toEqual([
      { id: 'fk-17', column: 'customer_id', operator, value: text, join: 'AND' },
    ]);
  });
});
