// SQL completion and inline-suggestion providers, registered once per page for every console; each
// request finds its console's context by the model's URI. Entry points: `registerQueryProviders`
// (before an editor mounts), `registerCompletionContext` (at mount; answers the unregister).
// Invariant: a model without a registered context gets nothing, nor another console's context.
// The editor core carries no languages: the providers below serve "sql", which this defines (with
// its highlighting) wherever they are registered.
import 'monaco-editor/esm/vs/basic-languages/sql/sql.contribution';
import type { editor, languages, Position } from 'monaco-editor/esm/vs/editor/editor.api';
import type { QueryCompletionContext } from './completionContext';
import { queryCompletionItems } from './completionItems';
import { historySuggestion } from './historySuggestion';
import './queryEditorWidgets.css';

/** The parts of the editor library the providers use. */
export interface EditorLibrary {
  languages: Pick<typeof languages, 'registerCompletionItemProvider' | 'registerInlineCompletionsProvider' | 'CompletionItemKind'>;
}

interface ProviderState {
  contexts: Map<string, QueryCompletionContext>;
  registered: boolean;
}

// Kept per library instance: the library's module namespace cannot carry properties of its own.
const states = new WeakMap<object, ProviderState>();

function stateOf(library: EditorLibrary): ProviderState {
  let state = states.get(library);
  if (!state) {
    state = { contexts: new Map(), registered: false };
    states.set(library, state);
  }
  return state;
}

/** Enters the console's context under its model's URI; the returned function removes it again. */
export function registerCompletionContext(library: EditorLibrary, modelUri: string, context: QueryCompletionContext): () => void {
  const { contexts } = stateOf(library);
  contexts.set(modelUri, context);
  return () => {
    if (contexts.get(modelUri) === context) contexts.delete(modelUri);
  };
}

function textBefore(model: editor.ITextModel, position: Position): string {
  return model.getValueInRange({ startLineNumber: 1, startColumn: 1, endLineNumber: position.lineNumber, endColumn: position.column });
}

export async function provideQueryCompletions(library: EditorLibrary, model: editor.ITextModel, position: Position): Promise<languages.CompletionList> {
  const context = stateOf(library).contexts.get(model.uri.toString());
  if (!context) return { suggestions: [] };
  const word = model.getWordUntilPosition(position);
  const range = {
    startLineNumber: position.lineNumber,
    startColumn: word.startColumn,
    endLineNumber: position.lineNumber,
    endColumn: position.column,
  };
  const suggestions = await queryCompletionItems(context, textBefore(model, position), range, library.languages.CompletionItemKind);
  return { suggestions };
}

export function provideHistoryInlineCompletion(library: EditorLibrary, model: editor.ITextModel, position: Position): languages.InlineCompletions {
  const context = stateOf(library).contexts.get(model.uri.toString());
  if (!context?.suggestionsEnabled()) return { items: [] };
  const rest = historySuggestion(context.getHistory(), textBefore(model, position));
  if (rest === null) return { items: [] };
  const cursor = { startLineNumber: position.lineNumber, startColumn: position.column, endLineNumber: position.lineNumber, endColumn: position.column };
  return { items: [{ insertText: rest, range: cursor }] };
}

/** Registers both providers for "sql" the first time it is called for this library. */
export function registerQueryProviders(library: EditorLibrary): void {
  const state = stateOf(library);
  if (state.registered) return;
  state.registered = true;
  library.languages.registerCompletionItemProvider('sql', {
    triggerCharacters: ['.', '('],
    provideCompletionItems: (model, position) => provideQueryCompletions(library, model, position),
  });
  library.languages.registerInlineCompletionsProvider('sql', {
    provideInlineCompletions: (model, position) => provideHistoryInlineCompletion(library, model, position),
    freeInlineCompletions: () => {},
  });
}
