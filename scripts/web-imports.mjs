// Checks the web interface's import graph: no circle among web/src's modules (type-only imports
// count), and each folder imports only what its place allows: lib/ only lib/, components/ lib/ and
// itself, a feature folder lib/, components/, itself, the shell's lazy registry and the feature
// folders below it that its row names. Invariant: every finding is one `path:line: message`
// line, with the path from the repository's root, and any finding makes the exit status 1.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const webRoot = join(repoRoot, 'web');
const srcRoot = join(webRoot, 'src');
const ts = createRequire(join(webRoot, 'package.json'))('typescript');

// The bottom layers, which every folder may use; lib/ itself stands on nothing else.
const allowedBelow = { lib: ['lib'], components: ['lib', 'components'] };
// The feature folders (every folder of src/ but lib/ and components/; the files at src/'s root, the
// entry, sit above everything), bottom up. Beside lib/, components/ and itself a feature folder
// imports the shell's lazy registry and the feature folders its row names: the building blocks
// several views embed (explain, chart, editor, grid) and the few pieces one view shows of another.
// A row names only folders above it in this list, so no two feature folders import each other.
const featureFolders = [
  ['explain', []],
  ['chart', []],
  ['editor', []],
  ['grid', ['explain']],
  ['connections', []],
  ['explorer', ['connections']],
  ['ddl', ['editor']],
  ['erd', []],
  ['table', ['ddl', 'explorer', 'grid']],
  ['console', ['chart', 'editor', 'explain', 'grid']],
  ['monitoring', ['chart']],
  ['backup', []],
  ['import', []],
  ['preferences', ['connections']],
  ['roles', []],
  ['styles', []],
  ['shell', ['ddl', 'explorer']],
];
const featureImports = new Map(featureFolders);
// The shell's lazy registry: the one way from one feature folder into another's chunk. Any folder
// above lib/ and components/ may import it, and its import() calls may reach every feature folder;
// they are no edge of a circle, since a chunk loads only after its importer has run.
const lazyRegistry = new Set(['shell/viewChunks.ts', 'shell/dialogChunks.ts', 'shell/explorerChunk.ts']);

const sourcePattern = /\.(ts|tsx)$/;
const resolvable = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return sourcePattern.test(entry.name) && !entry.name.endsWith('.d.ts') ? [path] : [];
  });
}

/** The module a relative specifier names, or undefined when no file answers to it. */
function resolveSpecifier(fromFile, specifier) {
  const base = resolve(dirname(fromFile), specifier.replace(/\?.*$/, ''));
  return resolvable.map((suffix) => base + suffix).find((candidate) => existsSync(candidate) && statSync(candidate).isFile());
}

/** Every relative import of a file: { specifier, line, lazy } for import/export from, import() and import types. */
function importsOf(file) {
  const text = readFileSync(file, 'utf8');
  const kind = file.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, kind);
  const found = [];
  const lineOf = (node) => source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1;
  const add = (literal, lazy) => {
    if (!literal || !ts.isStringLiteralLike(literal) || !literal.text.startsWith('.')) return;
    found.push({ specifier: literal.text, line: lineOf(literal), lazy });
  };
  // A module named by an expression, or a glob's set of them, is an import no one can follow here.
  const unreadable = (node, what) => found.push({ line: lineOf(node), unreadable: what });
  const isImportMetaGlob = (callee) =>
    ts.isPropertyAccessExpression(callee) &&
    callee.name.text.startsWith('glob') &&
    ts.isMetaProperty(callee.expression) &&
    callee.expression.keywordToken === ts.SyntaxKind.ImportKeyword;
  const visit = (node) => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) add(node.moduleSpecifier, false);
    else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument)) add(node.argument.literal, false);
    else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
      if (node.arguments[0] && ts.isStringLiteralLike(node.arguments[0])) add(node.arguments[0], true);
      else unreadable(node, 'import() of a module named by an expression');
    } else if (ts.isCallExpression(node) && isImportMetaGlob(node.expression)) unreadable(node, 'import.meta.glob');
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

const fromSrc = (file) => relative(srcRoot, file).split(sep).join('/');
const fromRepo = (file) => relative(repoRoot, file).split(sep).join('/');
const folderOf = (srcPath) => (srcPath.includes('/') ? srcPath.slice(0, srcPath.indexOf('/')) : undefined);

const findings = [];
const report = (file, line, message) => findings.push(`${fromRepo(file)}:${line}: ${message}`);
const folderList = (names) => names.map((name) => `${name}/`).join(', ');

// The list itself must stay loop-free: a row may name only the folders above it.
const selfPath = fileURLToPath(import.meta.url);
const selfLines = readFileSync(selfPath, 'utf8').split('\n');
// A folder listed twice would take its last row, which could name folders below its first.
featureFolders.forEach(([folder], rank) => {
  if (featureFolders.findIndex(([name]) => name === folder) === rank) return;
  const line = selfLines.findLastIndex((text) => text.includes(`['${folder}', [`)) + 1;
  report(selfPath, line, `${folder}/ has more than one row`);
});
featureFolders.forEach(([folder, imports], rank) => {
  const above = featureFolders.slice(0, rank).map(([name]) => name);
  for (const name of imports.filter((imported) => !above.includes(imported))) {
    const line = selfLines.findIndex((text) => text.includes(`['${folder}', [`)) + 1;
    report(selfPath, line, `${folder}/ may import only feature folders listed above it, not ${name}/`);
  }
});

/** Whether a module of `folder` may import one of `targetFolder` (undefined: src/'s root). */
function mayImport(folder, targetFolder, targetPath) {
  if (targetFolder === folder) return true;
  if (folder in allowedBelow) return allowedBelow[folder].includes(targetFolder);
  if (targetFolder in allowedBelow || lazyRegistry.has(targetPath)) return true;
  return featureImports.get(folder).includes(targetFolder);
}

const files = sourceFiles(srcRoot).sort();
/** Each module's edges that count for circles (module -> [{ target, line }]). */
const edges = new Map(files.map((file) => [file, []]));

for (const file of files) {
  const path = fromSrc(file);
  const folder = folderOf(path);
  const known = folder === undefined || folder in allowedBelow || featureImports.has(folder);
  if (!known) report(file, 1, `src/${folder}/ is no known folder: add it to scripts/web-imports.mjs's lists and to docs/ARCHITECTURE.md`);
  // Tests are held to the circles but not to the folders: a test may set up what its subject meets.
  const heldToFolders = folder !== undefined && known && !/\.test\.tsx?$/.test(path);
  for (const { specifier, line, lazy, unreadable } of importsOf(file)) {
    if (unreadable) {
      report(file, line, `${unreadable}: name each module with a literal path, so that its import can be checked`);
      continue;
    }
    const target = resolveSpecifier(file, specifier);
    if (target === undefined) {
      report(file, line, `'${specifier}' names no file`);
      continue;
    }
    if (!target.startsWith(srcRoot + sep)) continue;
    const fromRegistry = lazyRegistry.has(path);
    if (!(lazy && fromRegistry) && sourcePattern.test(target)) edges.get(file).push({ target, line });
    // Only the registry's lazy loads may reach every feature folder; what it imports at once is
    // held to the shell's row like any other import.
    if (!heldToFolders || (lazy && fromRegistry)) continue;
    const targetPath = fromSrc(target);
    const targetFolder = folderOf(targetPath);
    if (mayImport(folder, targetFolder, targetPath)) continue;
    if (folder in allowedBelow) report(file, line, `${folder}/ imports only ${folderList(allowedBelow[folder])}, not '${specifier}'`);
    else {
      const allowed = folderList(['lib', 'components', folder, ...featureImports.get(folder)]);
      report(file, line, `feature folder ${folder}/ imports ${allowed} and the shell's lazy registry, not '${specifier}'`);
    }
  }
}

// Tarjan's strongly connected components: every component of two or more modules (or one that
// imports itself) holds at least one circle; each is printed as one circle through all its files
// when there is one, else as its members.
function components() {
  let next = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  const strongConnect = (file) => {
    index.set(file, next);
    low.set(file, next);
    next += 1;
    stack.push(file);
    onStack.add(file);
    for (const { target } of edges.get(file)) {
      if (!index.has(target)) {
        strongConnect(target);
        low.set(file, Math.min(low.get(file), low.get(target)));
      } else if (onStack.has(target)) low.set(file, Math.min(low.get(file), index.get(target)));
    }
    if (low.get(file) !== index.get(file)) return;
    const members = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      members.push(member);
    } while (member !== file);
    const selfLoop = edges.get(file).some(({ target }) => target === file);
    if (members.length > 1 || selfLoop) found.push(members.sort());
  };
  for (const file of files) if (!index.has(file)) strongConnect(file);
  return found;
}

/**
 * The elementary circles within one component, each found once from its first file in sorted order;
 * at most `circleLimit` of them, since a tangle of many files can hold very many.
 */
const circleLimit = 20;
function circlesWithin(members) {
  const inside = new Set(members);
  const circles = [];
  members.forEach((start, startIndex) => {
    if (circles.length >= circleLimit) return;
    const allowed = new Set(members.slice(startIndex));
    const walk = (file, path) => {
      for (const { target, line } of edges.get(file)) {
        if (!inside.has(target) || !allowed.has(target)) continue;
        if (circles.length >= circleLimit) return;
        if (target === start) circles.push([...path, { file, line }]);
        else if (!path.some((step) => step.file === target) && target !== file) walk(target, [...path, { file, line }]);
      }
    };
    walk(start, []);
  });
  return circles;
}

// Two import lines between the same files make one circle, reported at its first line.
const circlesSeen = new Set();
for (const members of components()) {
  for (const circle of circlesWithin(members)) {
    const [first] = circle;
    const through = [...circle.map((step) => fromSrc(step.file)), fromSrc(first.file)].join(' -> ');
    if (circlesSeen.has(through)) continue;
    circlesSeen.add(through);
    report(first.file, first.line, `import circle: ${through}`);
  }
}

for (const finding of findings) console.log(finding);
process.exit(findings.length > 0 ? 1 : 0);
