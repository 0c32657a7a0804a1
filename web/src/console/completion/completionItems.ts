// What the completion list holds for the text before the cursor: after "name." only that table's
// columns; otherwise the columns of the tables the text names, every cached table, then keywords.
// Entry points: `queryCompletionItems`, `tablesNamedIn`. Invariant: each name is offered once per
// group, and sort keys alone fix the order (columns, then tables, then keywords).
import type { IRange, languages } from 'monaco-editor/esm/vs/editor/editor.api';
import { completionKeywords } from './completionKeywords';
import { schemaOfTable, type QueryCompletionContext } from './completionContext';

/** The editor library's item kinds that the list uses. */
export interface CompletionKinds {
  Field: languages.CompletionItemKind;
  Struct: languages.CompletionItemKind;
  Keyword: languages.CompletionItemKind;
}

const columnOfTable = /([\p{L}\p{N}_]+)\.[\p{L}\p{N}_]*$/u;
// Only a plain word counts: "FROM s.t" names s, and a quoted name names nothing.
const tableAfterKeyword = /(?<![\p{L}\p{N}_])(?:from|join|update|into)\s+([\p{L}\p{N}_]+)/giu;

/** The distinct plain names right after FROM, JOIN, UPDATE or INTO, in order of mention. */
export function tablesNamedIn(text: string): string[] {
  return [...new Set(Array.from(text.matchAll(tableAfterKeyword), (match) => match[1]))];
}

/** Waits for the table cache, then lists the items for `textBefore` (the model's text up to the cursor). */
export async function queryCompletionItems(
  context: QueryCompletionContext,
  textBefore: string,
  range: IRange,
  kinds: CompletionKinds,
): Promise<languages.CompletionItem[]> {
  await context.loadTablesIfNeeded();
  const tables = context.getTables();

  const qualifier = columnOfTable.exec(textBefore);
  if (qualifier) {
    const table = qualifier[1];
    const columns = await context.loadColumnsForTable(table, schemaOfTable(tables, table));
    return columns.map((column, index) => ({
      label: { label: column.name, description: column.type },
      kind: kinds.Field,
      insertText: column.name,
      sortText: String(index).padStart(4, '0'),
      range,
    }));
  }

  const named = tablesNamedIn(textBefore);
  const columnLists = await Promise.all(named.map((table) => context.loadColumnsForTable(table, schemaOfTable(tables, table))));
  const items: languages.CompletionItem[] = [];
  const seenColumns = new Set<string>();
  named.forEach((table, position) => {
    for (const column of columnLists[position]) {
      if (seenColumns.has(column.name)) continue;
      seenColumns.add(column.name);
      items.push({
        label: { label: column.name, description: column.type, detail: table },
        kind: kinds.Field,
        insertText: column.name,
        sortText: '0' + column.name,
        range,
      });
    }
  });
  const seenTables = new Set<string>();
  for (const table of tables) {
    if (seenTables.has(table.name)) continue;
    seenTables.add(table.name);
    items.push({
      label: { label: table.name, description: table.schema },
      kind: kinds.Struct,
      insertText: table.name,
      sortText: '1' + table.name,
      range,
    });
  }
  for (const keyword of completionKeywords) {
    items.push({ label: keyword, kind: kinds.Keyword, insertText: keyword + ' ', sortText: '2' + keyword, range });
  }
  return items;
}
