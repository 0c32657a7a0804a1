import { describe, expect, it } from 'vitest';
import type { ServerSetting } from '../lib/records';
import { groupSettings, isModified } from './configGroups';

const setting = (name: string, category: string, fields: Partial<ServerSetting> = {}): ServerSetting => ({
  name,
  setting: 'on',
  unit: null,
  category,
  description: '',
  context: 'user',
  source: 'default',
  pending_restart: false,
  set_by_program: false,
  ...fields,
});

const settings = [
  setting('work_mem', 'Resource Usage', { setting: '4096', description: 'Memory for sorts' }),
  setting('autovacuum', 'Autovacuum'),
  setting('shared_buffers', 'Resource Usage', { setting: '16384', source: 'configuration file' }),
  setting('log_min_duration', 'Logging', { description: 'Memory is not logged' }),
];

const shape = (search: string) => groupSettings(settings, search).map(({ category, settings: entries }) => [category, entries.map((entry) => entry.name)]);

describe('the configuration groups', () => {
  it('keeps the order categories first occur in, and the backend order inside', () => {
    expect(shape('')).toEqual([
      ['Resource Usage', ['work_mem', 'shared_buffers']],
      ['Autovacuum', ['autovacuum']],
      ['Logging', ['log_min_duration']],
    ]);
    expect(shape('   ')).toEqual(shape(''));
  });

  it.each<[string, unknown]>([
    [
      'MEMORY',
      [
        ['Resource Usage', ['work_mem']],
        ['Logging', ['log_min_duration']],
      ],
    ],
    ['16384', [['Resource Usage', ['shared_buffers']]]],
    ['autovac', [['Autovacuum', ['autovacuum']]]],
    ['nothing like it', []],
  ])('a search for %j lists %j', (search, groups) => {
    expect(shape(search)).toEqual(groups);
  });

  it.each([
    ['default', false],
    ['', false],
    ['configuration file', true],
    ['session', true],
  ])('source %j is modified: %s', (source, modified) => {
    expect(isModified(setting('x', 'c', { source }))).toBe(modified);
  });

  it("does not count this program's own session settings as modified", () => {
    expect(isModified(setting('TimeZone', 'c', { source: 'client', set_by_program: true }))).toBe(false);
    expect(isModified(setting('application_name', 'c', { source: 'client' }))).toBe(true);
  });
});
