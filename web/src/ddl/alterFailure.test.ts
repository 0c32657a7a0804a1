// The fixed opening line of a partly applied alter's error: the count it gives and the prose shown.
import { describe, expect, it } from 'vitest';
import { readAlterFailure } from './alterFailure';

describe('reading a failed alter', () => {
  const prose =
    "error returned from database: 1265 (01000): Data truncated for column 'v' at row 1. The changes before the failing one were applied: rename column `w` to `w2`; the failing one and the later ones were not.";

  it.each<[string, string, number, string]>([
    ['a partly applied alter', `alter_partially_applied:{"applied":1}\n${prose}`, 1, prose],
    ['a count above one, prose of several lines', 'alter_partially_applied:{"applied":3}\nfirst\nsecond', 3, 'first\nsecond'],
    ['a failure without the opening', prose, 0, prose],
    ['the prefix inside the text', `${prose} alter_partially_applied:{"applied":1}\nx`, 0, `${prose} alter_partially_applied:{"applied":1}\nx`],
    ['no line break', 'alter_partially_applied:{"applied":1}', 0, 'alter_partially_applied:{"applied":1}'],
    ['broken JSON', 'alter_partially_applied:{"applied":\nx', 0, 'alter_partially_applied:{"applied":\nx'],
    ['a count of zero', 'alter_partially_applied:{"applied":0}\nx', 0, 'alter_partially_applied:{"applied":0}\nx'],
    ['a fraction', 'alter_partially_applied:{"applied":1.5}\nx', 0, 'alter_partially_applied:{"applied":1.5}\nx'],
    ['a count as text', 'alter_partially_applied:{"applied":"1"}\nx', 0, 'alter_partially_applied:{"applied":"1"}\nx'],
    ['not an object', 'alter_partially_applied:null\nx', 0, 'alter_partially_applied:null\nx'],
  ])('%s', (_case, text, applied, message) => {
    expect(readAlterFailure(text)).toEqual({ applied, message });
  });
});
