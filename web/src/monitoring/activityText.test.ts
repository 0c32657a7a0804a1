import { describe, expect, it } from 'vitest';
import { excerpt, formatCompact, formatDuration, isRunning, stateClass } from './activityText';

describe('activity texts', () => {
  it.each<[number | null, string]>([
    [null, '-'],
    [0, '0ms'],
    [999.6, '1000ms'],
    [1000, '1.0s'],
    [59999, '60.0s'],
    [60000, '1.0m'],
    [150000, '2.5m'],
  ])('duration %s reads %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each<[number, string]>([
    [0, '0'],
    [-3, '0'],
    [0.004, '0.00'],
    [0.5, '0.50'],
    [1, '1.0'],
    [99.96, '100.0'],
    [100, '100'],
    [999.5, '1000'],
    [1500, '1.5K'],
    [999_999, '1000.0K'],
    [1_000_000, '1.0M'],
  ])('compact %s reads %s', (value, text) => {
    expect(formatCompact(value)).toBe(text);
  });

  it('cuts an excerpt only past its length', () => {
    expect(excerpt('a'.repeat(80), 80)).toBe('a'.repeat(80));
    expect(excerpt('a'.repeat(81), 80)).toBe(`${'a'.repeat(80)}...`);
  });

  it('writes the state as a class word', () => {
    expect(stateClass('idle in transaction')).toBe('activity-state idle-in-transaction');
    expect(stateClass('Active')).toBe('activity-state active');
  });

  it.each([
    ['active', true],
    ['Query', true],
    ['Execute', true],
    ['running', true],
    ['runnable', true],
    ['suspended', true],
    ['idle', false],
    ['idle in transaction', false],
    ['Sleep', false],
    ['Daemon', false],
    ['sleeping', false],
  ])('a session in state %s can be cancelled: %s', (state, running) => {
    expect(isRunning(state)).toBe(running);
  });
});
