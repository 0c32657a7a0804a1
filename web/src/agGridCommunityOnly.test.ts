// AG Grid is used in its Community edition only: no source file imports the Enterprise package
// (or its scoped modules) and the lock file installs none of them.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const webRoot = join(__dirname, '..');
const enterpriseName = /(^|["'/])(ag-grid-enterprise|@ag-grid-enterprise\/[\w-]+)(["'/]|$)/;

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx|js|jsx|css)$/.test(entry.name) ? [path] : [];
  });
}

describe('AG Grid Community only', () => {
  it('no source file names the Enterprise package', () => {
    const offenders = sourceFiles(join(webRoot, 'src'))
      .filter((path) => !path.endsWith('agGridCommunityOnly.test.ts'))
      .filter((path) =>
        readFileSync(path, 'utf8')
          .split('\n')
          .some((line) => enterpriseName.test(line)),
      );
    expect(offenders).toEqual([]);
  });

  it('neither package.json nor the lock file brings it in', () => {
    const manifest = JSON.parse(readFileSync(join(webRoot, 'package.json'), 'utf8'));
    const lock = JSON.parse(readFileSync(join(webRoot, 'package-lock.json'), 'utf8'));
    const declared = Object.keys({ ...manifest.dependencies, ...manifest.devDependencies });
    const installed = Object.keys(lock.packages).map((path) => path.replace(/^.*node_modules\//, ''));
    expect([...declared, ...installed].filter((name) => enterpriseName.test(name))).toEqual([]);
    expect(declared).toContain('ag-grid-community');
  });

  it('recognises the names it guards against', () => {
    const cases: [string, boolean][] = [
      ["import 'ag-grid-enterprise';", true],
      ["import { LicenseManager } from 'ag-grid-enterprise';", true],
      ['import "@ag-grid-enterprise/charts";', true],
      ['ag-grid-enterprise', true],
      ["import { AgGridReact } from 'ag-grid-react';", false],
      ["import { ModuleRegistry } from 'ag-grid-community';", false],
    ];
    for (const [line, matches] of cases) expect([line, enterpriseName.test(line)]).toEqual([line, matches]);
  });
});
