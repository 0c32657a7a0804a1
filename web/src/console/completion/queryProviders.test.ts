// @vitest-environment jsdom
// Completion and inline suggestions on the editor library's real text models: items and ranges for
// keywords, tables and columns, the catalog caches and their failures, and the grey suggestion from
// history. The catalog is scripted so that single listings can fail; the real backend's catalog is
// read in the browser suite (savedQueries).
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { editor, languages } from 'monaco-editor/esm/vs/editor/editor.api';
import type { ColumnInfo, TableInfo } from '../../lib/records';
import type { HistoryEntry } from '../history/historyList';
import { createQueryCompletionContext, type CompletionCatalog } from './completionContext';
import { completionKeywords } from './completionKeywords';
import {
  provideHistoryInlineCompletion,
  provideQueryCompletions,
  registerCompletionContext,
  registerQueryProviders,
  type EditorLibrary,
} from './queryProviders';

type Monaco = typeof import('monaco-editor/esm/vs/editor/editor.api');
let monaco: Monaco;

beforeAll(async () => {
  // jsdom has no media queries; the library's theme service asks one when the first model is made.
  window.matchMedia = (query: string) =>
    ({ matches: false, media: query, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {} }) as unknown as MediaQueryList;
  monaco = await import('monaco-editor/esm/vs/editor/editor.api');
}, 60_000);

const models: editor.ITextModel[] = [];
afterEach(() => {
  for (const model of models.splice(0)) model.dispose();
});

/** A model whose text holds "|" where the cursor is; answers the model and the cursor. */
function modelWithCursor(text: string) {
  const offset = text.indexOf('|');
  const model = monaco.editor.createModel(text.replace('|', ''), 'sql');
  models.push(model);
  return { model, position: model.getPositionAt(offset) };
}

const column = (name: string, data_type: string): ColumnInfo => ({
  name,
  data_type,
  is_nullable: true,
  is_primary_key: false,
  default_value: null,
  ordinal_position: 0,
  is_auto_generated: false,
});
const table = (name: string, schema: string): TableInfo => ({ name, schema, table_type: 'BASE TABLE' });

/** A catalog of two schemas (and system ones), with a count of each listing and switches to fail them. */
function scriptedCatalog() {
  const calls: string[] = [];
  const failing = new Set<string>();
  const schemas = ['public', 'pg_toast_temp_1', 'information_schema', 'sales', 'broken'];
  const tables: Record<string, TableInfo[]> = {
    public: [table('orders', 'public'), table('users', '')],
    sales: [table('orders', 'sales'), table('regions', 'sales')],
  };
  const columns: Record<string, ColumnInfo[]> = {
    'public.users': [column('id', 'integer'), column('name', 'text'), column('email', 'varchar(200)')],
    'public.orders': [column('id', 'bigint'), column('user_id', 'integer'), column('total', 'numeric(10,2)')],
    'sales.regions': [column('code', 'char(2)')],
  };
  const answer = <T>(call: string, value: T | undefined) => {
    calls.push(call);
    return failing.has(call) || value === undefined ? Promise.reject(`cannot list ${call}`) : Promise.resolve(value);
  };
  const catalog: CompletionCatalog = {
    listSchemas: (_id, database) =>
      answer(
        `schemas ${database}`,
        schemas.map((name) => ({ name })),
      ),
    listTables: (_id, _db, schema) => answer(`tables ${schema}`, tables[schema]),
    listColumns: (_id, _db, schema, name) => answer(`columns ${schema}.${name}`, columns[`${schema}.${name}`]),
  };
  return { catalog, calls, failing, schemas, tables };
}

function consoleWith(catalog: CompletionCatalog, history: HistoryEntry[] = [], suggest = { on: true }) {
  const place = { connectionId: 'c1', database: 'shop' };
  const context = createQueryCompletionContext({
    place: () => place,
    getHistory: () => history,
    suggestionsEnabled: () => suggest.on,
    catalog,
  });
  const library = monaco as EditorLibrary;
  const complete = async (text: string) => {
    const { model, position } = modelWithCursor(text);
    const unregister = registerCompletionContext(library, model.uri.toString(), context);
    try {
      return (await provideQueryCompletions(library, model, position)).suggestions;
    } finally {
      unregister();
    }
  };
  return { context, place, complete, library };
}

const labelOf = (item: languages.CompletionItem) => (typeof item.label === 'string' ? { label: item.label } : item.label);
const byGroup = (items: languages.CompletionItem[]) =>
  [...items].sort((a, b) => a.sortText!.localeCompare(b.sortText!)).map((item) => ({ ...labelOf(item), kind: item.kind, insert: item.insertText }));

describe('completion items', () => {
  it('after "users." offers only that table\'s columns, in server order, replacing the word begun', async () => {
    const { complete } = consoleWith(scriptedCatalog().catalog);
    const items = await complete('SELECT u.id FROM users u\nWHERE users.na|');
    expect(items.map((item) => [labelOf(item).label, labelOf(item).description, item.sortText])).toEqual([
      ['id', 'integer', '0000'],
      ['name', 'text', '0001'],
      ['email', 'varchar(200)', '0002'],
    ]);
    expect(items[0].range).toEqual({ startLineNumber: 2, startColumn: 13, endLineNumber: 2, endColumn: 15 });
    expect(items.every((item) => item.kind === monaco.languages.CompletionItemKind.Field)).toBe(true);
  });

  it("offers the named tables' columns once (first mention wins), then every table once, then the keywords", async () => {
    const { complete } = consoleWith(scriptedCatalog().catalog);
    const items = byGroup(await complete('select * from orders o JOIN\n  users ON o.user_id = users.id where |'));
    const { Field, Struct, Keyword } = monaco.languages.CompletionItemKind;
    expect(items.slice(0, 8)).toEqual([
      { label: 'email', description: 'varchar(200)', detail: 'users', kind: Field, insert: 'email' },
      { label: 'id', description: 'bigint', detail: 'orders', kind: Field, insert: 'id' },
      { label: 'name', description: 'text', detail: 'users', kind: Field, insert: 'name' },
      { label: 'total', description: 'numeric(10,2)', detail: 'orders', kind: Field, insert: 'total' },
      { label: 'user_id', description: 'integer', detail: 'orders', kind: Field, insert: 'user_id' },
      { label: 'orders', description: 'public', kind: Struct, insert: 'orders' },
      { label: 'regions', description: 'sales', kind: Struct, insert: 'regions' },
      { label: 'users', description: 'public', kind: Struct, insert: 'users' },
    ]);
    const keywords = items.slice(8);
    expect(keywords).toHaveLength(completionKeywords.length);
    expect(keywords.every((item) => item.kind === Keyword && item.insert === `${item.label} `)).toBe(true);
  });

  it.each([
    { case: 'a table of another schema', text: 'SELECT * FROM regions WHERE |', listed: 'columns sales.regions' },
    { case: 'an unknown table, looked up in "public"', text: 'SELECT * FROM ghosts WHERE |', listed: 'columns public.ghosts' },
    { case: 'the first part of a qualified name', text: 'UPDATE sales.regions SET |', listed: 'columns public.sales' },
    { case: 'no quoted name', text: 'INSERT INTO "users" (|', listed: undefined },
  ])('looks columns up for $case', async ({ text, listed }) => {
    const { catalog, calls } = scriptedCatalog();
    await consoleWith(catalog).complete(text);
    expect(calls.filter((call) => call.startsWith('columns'))).toEqual(listed ? [listed] : []);
  });

  it('offers nothing for a model no console registered', async () => {
    const { model, position } = modelWithCursor('SELECT |');
    expect(await provideQueryCompletions(monaco as EditorLibrary, model, position)).toEqual({ suggestions: [] });
  });
});

describe('catalog caches', () => {
  it('lists tables once, columns once per table, and shares a listing that is under way', async () => {
    const { catalog, calls } = scriptedCatalog();
    const { complete } = consoleWith(catalog);
    await Promise.all([complete('SELECT users.|'), complete('SELECT * FROM users WHERE |')]);
    await complete('SELECT users.|');
    expect(calls.filter((call) => call === 'schemas shop' || call === 'columns public.users')).toEqual(['schemas shop', 'columns public.users']);
    expect(calls.filter((call) => call.startsWith('tables'))).toEqual(['tables public', 'tables sales', 'tables broken']);
  });

  it.each([
    { case: 'the schema listing fails', fail: 'schemas shop', tables: [] as string[] },
    { case: 'only system schemas exist', fail: null, tables: [] as string[] },
  ])('retries at the next completion when $case', async ({ fail }) => {
    const { catalog, calls, failing, schemas } = scriptedCatalog();
    if (fail) failing.add(fail);
    else schemas.splice(0, schemas.length, 'pg_catalog', 'information_schema');
    const { complete, context } = consoleWith(catalog);
    await complete('SELECT |');
    expect(context.getTables()).toEqual([]);
    failing.clear();
    schemas.splice(0, schemas.length, 'public');
    await complete('SELECT |');
    expect(calls.filter((call) => call === 'schemas shop')).toHaveLength(2);
    expect(context.getTables()).toEqual([
      { name: 'orders', schema: 'public' },
      { name: 'users', schema: 'public' },
    ]);
  });

  it('skips a schema or table whose listing fails, and asks for those columns again later', async () => {
    const { catalog, calls, failing } = scriptedCatalog();
    failing.add('columns public.users');
    const { complete } = consoleWith(catalog);
    expect(await complete('SELECT users.|')).toEqual([]);
    failing.clear();
    expect(await complete('SELECT users.|')).toHaveLength(3);
    expect(calls.filter((call) => call === 'columns public.users')).toHaveLength(2);
  });

  it('starts empty for a new connection or database, and a listing of the old one fills nothing', async () => {
    const { catalog } = scriptedCatalog();
    const { context, place } = consoleWith(catalog);
    const stale = context.loadTablesIfNeeded();
    place.database = 'other';
    await stale;
    expect(context.getTables()).toEqual([]);
    await context.loadTablesIfNeeded();
    expect(context.getTables().map((entry) => entry.name)).toEqual(['orders', 'users', 'orders', 'regions']);
  });
});

describe('the listing that decides which table a result came from', () => {
  it('lists every table again, sees a table made since, and answers nothing when a schema cannot be listed', async () => {
    const { catalog, schemas, tables } = scriptedCatalog();
    const { context } = consoleWith(catalog);
    expect(await context.listTablesNow()).toBeNull();
    schemas.splice(schemas.indexOf('broken'), 1);
    await context.loadTablesIfNeeded();
    tables.sales.push(table('users', 'sales'));
    const listed = await context.listTablesNow();
    expect(listed?.filter((entry) => entry.name === 'users')).toEqual([
      { name: 'users', schema: 'public' },
      { name: 'users', schema: 'sales' },
    ]);
    expect(context.getTables()).toBe(listed);
  });
});

describe('inline suggestion from history', () => {
  const run = (sql: string, timestamp: number): HistoryEntry => ({ id: sql, sql, timestamp, executionTimeMs: 1, rowCount: 1, pinned: false });
  const history = [run('select * from orders', 5), run('SELECT id FROM users', 9), run('UPDATE users SET x = 1', 30)];

  it.each([
    { case: 'the newest match, whatever the case', text: '\n  SEL|', offered: 'ECT id FROM users', enabled: true },
    { case: 'a longer typed prefix', text: 'select * f|', offered: 'rom orders', enabled: true },
    { case: 'fewer than three characters typed', text: '   se|', offered: null, enabled: true },
    { case: 'no longer query', text: 'select id from users|', offered: null, enabled: true },
    { case: 'suggestions switched off', text: 'SEL|', offered: null, enabled: false },
  ])('$case', ({ text, offered, enabled }) => {
    const { context, library } = consoleWith(scriptedCatalog().catalog, history, { on: enabled });
    const { model, position } = modelWithCursor(text);
    const unregister = registerCompletionContext(library, model.uri.toString(), context);
    const { items } = provideHistoryInlineCompletion(library, model, position);
    unregister();
    const cursor = { startLineNumber: position.lineNumber, startColumn: position.column, endLineNumber: position.lineNumber, endColumn: position.column };
    expect(items).toEqual(offered === null ? [] : [{ insertText: offered, range: cursor }]);
  });
});

describe('registerQueryProviders', () => {
  it('registers both providers for SQL once per library', () => {
    const registered: string[] = [];
    const library: EditorLibrary = {
      languages: {
        CompletionItemKind: monaco.languages.CompletionItemKind,
        registerCompletionItemProvider: (language, provider) => {
          registered.push(`completion ${language} ${provider.triggerCharacters?.join('')}`);
          return { dispose() {} };
        },
        registerInlineCompletionsProvider: (language) => {
          registered.push(`inline ${language}`);
          return { dispose() {} };
        },
      },
    };
    registerQueryProviders(library);
    registerQueryProviders(library);
    expect(registered).toEqual(['completion sql .(', 'inline sql']);
  });
});
