// Size texts as the drivers write them, the byte texts of the bars, the tuple shares and how long
// ago a timestamp text was.
import { describe, expect, it } from 'vitest';
import { formatRelativeTime, formatStatBytes, parseSizeText, storageParts, tupleHealth } from './statFormat';

describe('size texts', () => {
  it.each([
    ['8192 bytes', 8192],
    ['48 kB', 48 * 1024],
    ['1.5 MB', 1.5 * 1024 ** 2],
    ['2 gb', 2 * 1024 ** 3],
    ['1 TB', 1024 ** 4],
    ['512 B', 0],
    ['N/A', 0],
    ['', 0],
  ])('%s reads as %d bytes', (text, bytes) => {
    expect(parseSizeText(text)).toBe(bytes);
  });

  it.each([
    [0, '0 B'],
    [512, '512.0 B'],
    [1536, '1.5 KB'],
    [5 * 1024 ** 3, '5.0 GB'],
  ])('%d bytes show as %s', (bytes, text) => {
    expect(formatStatBytes(bytes)).toBe(text);
  });

  it('splits the total into data, indexes and an overhead never below 0', () => {
    expect(storageParts({ data_size: '8192 bytes', index_size: '16 kB', total_size: '40 kB' })).toEqual({
      data: 8192,
      indexes: 16384,
      total: 40960,
      overhead: 16384,
    });
    expect(storageParts({ data_size: 'N/A', index_size: 'N/A', total_size: 'N/A' })).toEqual({ data: 0, indexes: 0, total: 0, overhead: 0 });
    expect(storageParts({ data_size: '40 kB', index_size: '40 kB', total_size: '40 kB' }).overhead).toBe(0);
  });
});

describe('tuple health', () => {
  it.each([
    [
      { live_tuples: 996, dead_tuples: 4 },
      { live: 996, dead: 4, tuples: 1000, liveShare: 99.6, deadShare: 0.4 },
    ],
    [
      { live_tuples: null, dead_tuples: null },
      { live: 0, dead: 0, tuples: 0, liveShare: 100, deadShare: 0 },
    ],
  ])('of %j', (stats, health) => {
    const got = tupleHealth(stats);
    expect({ ...got, liveShare: Number(got.liveShare.toFixed(6)), deadShare: Number(got.deadShare.toFixed(6)) }).toEqual(health);
  });
});

describe('how long ago', () => {
  const now = Date.parse('2026-03-10T12:00:00Z');
  const before = (ms: number) => new Date(now - ms).toISOString();
  it.each([
    ['3 seconds', before(3_000), 'just now'],
    ['30 seconds', before(30_000), '30s ago'],
    ['90 seconds', before(90_000), '2m ago'],
    ['5 hours', before(5 * 3_600_000), '5h ago'],
    ['36 hours', before(36 * 3_600_000), '2d ago'],
    ['the future', before(-60_000), 'just now'],
  ])('%s gives %s', (_case, text, expected) => {
    expect(formatRelativeTime(text, now)).toBe(expected);
  });

  it('reads a PostgreSQL timestamp with microseconds and a two-digit zero offset as UTC', () => {
    expect(formatRelativeTime('2026-03-10 11:59:30.123456+00', now)).toBe('30s ago');
    expect(formatRelativeTime('2026-03-10 13:59:00.5+02', now)).toBe('1m ago');
  });

  it('shows 45 days ago as the short date, a text that is no date as it came, and nothing for none', () => {
    expect(formatRelativeTime(before(45 * 86_400_000), now)).toBe(
      new Date(now - 45 * 86_400_000).toLocaleDateString(undefined, { month: 'short', day: 'numeric' }),
    );
    expect(formatRelativeTime('yesterday', now)).toBe('yesterday');
    expect(formatRelativeTime(null, now)).toBeNull();
    expect(formatRelativeTime('', now)).toBeNull();
  });
});
