// The first paint needs only the entry's static imports: the modules that the chunk loaders import
// lazily (views, dialogs) and the big libraries must not be reachable from the entry through static
// imports, or the bundler pulls them back into the main bundle.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const srcRoot = join(__dirname, '..');
const chunkLoaderFiles = ['shell/viewChunks.ts', 'shell/dialogChunks.ts', 'shell/explorerChunk.ts'].map((path) => join(srcRoot, path));
const libraryKeptOut = /^(monaco-editor|ag-grid-(community|react)|chart\.js|sql-formatter)(\/|$)/;

function resolveModule(fromFile: string, specifier: string): string | undefined {
  const base = resolve(dirname(fromFile), specifier);
  return [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')].find(
    (candidate) => /\.tsx?$/.test(candidate) && existsSync(candidate),
  );
}

/** The specifiers a file imports at load time: type-only imports and `import()` are left out. */
function staticImports(source: string): string[] {
  const fromClauses = [...source.matchAll(/(?:^|\n)\s*(?:import|export)\s+(type\s+)?[^;'"]*?\sfrom\s*['"]([^'"]+)['"]/g)]
    .filter((match) => !match[1])
    .map((match) => match[2]);
  const bare = [...source.matchAll(/(?:^|\n)\s*import\s*['"]([^'"]+)['"]/g)].map((match) => match[1]);
  return [...fromClauses, ...bare];
}

function lazyTargets(): string[] {
  return chunkLoaderFiles.flatMap((file) =>
    [...readFileSync(file, 'utf8').matchAll(/import\(\s*['"]([^'"]+)['"]\s*\)/g)].map((match) => resolveModule(file, match[1])!),
  );
}

/** Every source module and package that the entry reaches through static imports. */
function staticallyReached(entry: string): { modules: Set<string>; packages: Set<string> } {
  const modules = new Set<string>();
  const packages = new Set<string>();
  const pending = [entry];
  while (pending.length > 0) {
    const file = pending.pop()!;
    if (modules.has(file)) continue;
    modules.add(file);
    for (const specifier of staticImports(readFileSync(file, 'utf8'))) {
      if (!specifier.startsWith('.')) {
        packages.add(specifier);
        continue;
      }
      const target = resolveModule(file, specifier);
      if (target) pending.push(target);
    }
  }
  return { modules, packages };
}

describe('the entry without the lazily loaded code', () => {
  it('reads static imports, and leaves out type-only and lazy ones', () => {
    const source = [
      "import { a } from './a';",
      'import {\n  b,\n  c,\n} from "../b";',
      "import type { T } from './types';",
      "import './styles.css';",
      "export { d } from './d';",
      "const later = () => import('./later');",
    ].join('\n');
    expect(staticImports(source)).toEqual(['./a', '../b', './d', './styles.css']);
  });

  it('reaches none of the lazily loaded modules and none of the big libraries', () => {
    const targets = lazyTargets();
    expect(targets.length).toBeGreaterThan(10);
    expect(targets.every(Boolean)).toBe(true);
    const { modules, packages } = staticallyReached(join(srcRoot, 'main.tsx'));
    expect(modules.size).toBeGreaterThan(30);
    expect(targets.filter((target) => modules.has(target)).map((target) => target.slice(srcRoot.length + 1))).toEqual([]);
    expect([...packages].filter((name) => libraryKeptOut.test(name))).toEqual([]);
  });
});
