// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import { api } from '../lib/api';
import type { DatabaseInfo } from '../lib/records';
import { backupFormatOptions, backupSaveOptions, restoreFormatOptions } from './backupOptions';
import { copyIgnoredErrors } from './copyOutcome';
import { appendLogLine, dumpLogLineLimit, isLocalHost, loadDumpTargets, shownTargets, type DumpTarget } from './dumpTargets';

describe('backup choices', () => {
  it('labels the formats with their notes, the automatic choice alone', () => {
    expect(backupFormatOptions.map((option) => option.label)).toEqual(['Plain SQL (.sql)', 'Custom (.dump)', 'Tar (.tar)', 'Directory (folder)']);
    expect(restoreFormatOptions[0]).toEqual({ value: 'auto', label: 'Auto-detect' });
  });

  it('proposes the backup file by format, with no extension or filter for a directory', () => {
    expect(backupSaveOptions('shop', 'custom')).toEqual({ defaultPath: 'shop_backup.dump', filters: [{ name: 'Custom', extensions: ['dump'] }] });
    expect(backupSaveOptions('shop', 'directory')).toEqual({ defaultPath: 'shop_backup' });
  });
});

describe('dump targets', () => {
  const target = (connectionName: string, host: string): DumpTarget => ({
    connectionId: connectionName,
    connectionName,
    database: 'app',
    color: '',
    host,
    port: 5432,
  });

  it('counts only the exact local names as local', () => {
    expect(['localhost', '127.0.0.1', '::1'].every(isLocalHost)).toBe(true);
    expect(['LOCALHOST', 'db.example', '127.0.0.2'].some(isLocalHost)).toBe(false);
  });

  it('filters by connection, database or host, ignoring case', () => {
    const targets = [target('Prod', 'db.example'), target('Local', 'localhost')];
    expect(shownTargets(targets, 'EXAMP').map((t) => t.connectionName)).toEqual(['Prod']);
    expect(shownTargets(targets, '')).toEqual(targets);
  });

  it('keeps the newest 2000 log lines', () => {
    let lines: string[] = [];
    for (let n = 1; n <= 2500; n += 1) lines = appendLogLine(lines, `line ${n}`);
    expect(lines).toHaveLength(dumpLogLineLimit);
    expect([lines[0], lines.at(-1)]).toEqual(['line 501', 'line 2500']);
  });

  it("lists the source's namesakes on the other open connections and goes on past a failed listing", async () => {
    const listings: Record<string, DatabaseInfo[] | 'refused'> = {
      src: [{ name: 'app' }],
      a: [{ name: 'template1' }, { name: 'app' }, { name: 'other' }],
      b: 'refused',
    };
    vi.spyOn(api, 'listDatabases').mockImplementation((id: string) => {
      const listing = listings[id];
      return listing === 'refused' ? Promise.reject('permission denied') : Promise.resolve(listing);
    });
    const connections = [
      connectionRecord('src'),
      connectionRecord('a', { name: 'A', host: 'h' }),
      connectionRecord('b', { name: 'B' }),
      connectionRecord('closed'),
    ];
    const loaded = await loadDumpTargets(connections, new Set(['src', 'a', 'b']), 'src', 'app', () => true);
    expect(loaded?.targets.map((t) => `${t.connectionId}:${t.database}`)).toEqual(['a:app']);
    expect(loaded?.errors).toEqual(['Failed to list databases for B: permission denied']);
    expect(await loadDumpTargets(connections, new Set(['a']), 'src', 'template1', () => true)).toEqual({ targets: [], errors: [] });
    vi.restoreAllMocks();
  });
});

describe('copy outcome', () => {
  it('tells the answer of a restore that ignored errors from a clean one, whatever the names', () => {
    const answers: [string, boolean][] = [
      ["Dumped 'shop' and restored to 'shop', but pg_restore ignored 3 error(s) — check the logs", true],
      ["Dumped 'a', b' and restored to 'x\ny', but pg_restore ignored 12 error(s) — check the logs", true],
      ["Successfully dumped 'shop' and restored to 'shop'", false],
      ["Successfully dumped 'but pg_restore ignored 3 error(s) — check the logs' and restored to 'shop'", false],
      ['Restore completed', false],
    ];
    expect(answers.map(([answer]) => copyIgnoredErrors(answer))).toEqual(answers.map(([, ignored]) => ignored));
  });
});
