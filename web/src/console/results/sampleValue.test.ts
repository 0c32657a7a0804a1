// "Test Data" values by column name: the first rule that matches decides, on fixed random numbers.
import { describe, expect, it } from 'vitest';
import { sampleValueForColumn } from './sampleValue';

const now = new Date('2026-06-30T12:00:00Z');

describe('sampleValueForColumn', () => {
  it.each([
    ['id', 0.5, 50000],
    ['valid_from', 0.5, 50000],
    ['Customer_Name', 0.99, 'Theta'],
    ['title', 0, 'Alpha'],
    ['email', 0.5, 'test500@example.com'],
    ['updated_at', 0.5, '2025-12-30'],
    ['created', 0, '2026-06-30'],
    ['price', 0.123456, 123.45],
    ['quantity', 0.999, 99],
    ['is_open', 0.7, false],
    ['enabled', 0.2, true],
    ['comment', 0.25, 'Sample text 250'],
    ['profile_url', 0.5, 'https://example.com/500'],
    ['homepage_url', 0.5, 50],
    ['colour', 0.5, 'test_5000'],
  ])('%s', (name, random, expected) => {
    expect(sampleValueForColumn(name, () => random, now)).toEqual(expected);
  });
});
