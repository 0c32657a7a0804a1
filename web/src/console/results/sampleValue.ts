// "Test Data" of the result grid: a plausible random value for a column, guessed from its name alone
// (a query result may have no declared types to go by).
// Invariant: the rules are tried in their fixed order and the first match wins, so "valid_from"
// gets a number (it contains "id") and "updated_at" a date.
import type { CellValue } from '../../lib/records';

/** Numbers in [0, 1), like Math.random; tests hand in a fixed one. */
export type RandomSource = () => number;

const names = ['Alpha', 'Beta', 'Gamma', 'Delta', 'Epsilon', 'Zeta', 'Eta', 'Theta'];
const dayMs = 24 * 60 * 60 * 1000;
const placeholderDomain = 'example.com';

const integerUpTo = (random: RandomSource, max: number) => Math.min(max, Math.floor(random() * (max + 1)));
const containsAny = (name: string, parts: readonly string[]) => parts.some((part) => name.includes(part));

export function sampleValueForColumn(columnName: string, random: RandomSource = Math.random, now: Date = new Date()): CellValue {
  const name = columnName.toLowerCase();
  if (name.includes('id')) return integerUpTo(random, 99_999);
  if (containsAny(name, ['name', 'title'])) return names[integerUpTo(random, names.length - 1)];
  if (name.includes('email')) return `test${integerUpTo(random, 999)}@${placeholderDomain}`;
  if (containsAny(name, ['date', 'time', 'created', 'updated'])) {
    return new Date(now.getTime() - random() * 365 * dayMs).toISOString().slice(0, 10);
  }
  if (containsAny(name, ['price', 'amount', 'cost', 'total'])) return Math.floor(random() * 100_000) / 100;
  if (containsAny(name, ['count', 'quantity', 'num', 'age'])) return integerUpTo(random, 99);
  if (containsAny(name, ['active', 'enabled', 'is_'])) return random() < 0.5;
  if (containsAny(name, ['description', 'comment', 'note'])) return `Sample text ${integerUpTo(random, 999)}`;
  if (containsAny(name, ['url', 'link'])) return `https://${placeholderDomain}/${integerUpTo(random, 999)}`;
  return `test_${integerUpTo(random, 9_999)}`;
}
