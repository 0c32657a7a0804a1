// The view of a query tab: an SQL editor over a results area, bound to one open connection and
// database, with run and stop, validation while typing, formatting, history and saved queries.
// Entry point: `QueryConsole` (the only export of its lazily loaded chunk). Invariant: the console's
// state owns the SQL text; the editor, storage, the dirty mark and every flow read it from there.
import { useEffect, useRef, useState } from 'react';
import type { IDisposable } from 'monaco-editor/esm/vs/editor/editor.api';
import { monaco } from '../editor/monacoSetup';
import { settingsStore } from '../lib/settingsStore';
import { useTabDirty } from '../lib/tabStore';
import { useDbType } from '../lib/useDbType';
import { useIsActiveTab } from '../lib/activeTab';
import { formatQueryText } from './completion/formatQuery';
import { registerCompletionContext } from './completion/queryProviders';
import { installTypingHooks } from './completion/typingHooks';
import { useQueryCompletionContext } from './completion/useQueryCompletionContext';
import { isQueryTextDirty } from './history/replaceGuard';
import { saveButtonState, useQueryLibrary } from './history/useQueryLibrary';
import { useConsoleKeys } from './consoleKeys';
import { QueryEditor, type CodeEditor } from './QueryEditor';
import { QueryResults } from './QueryResults';
import { useStoredQueryText } from './queryText';
import { QueryToolbar } from './QueryToolbar';
import { exportQueryResult } from '../grid/tools/exportFlows';
import { maxEditorHeight, minEditorHeight, useEditorSplit } from './useEditorSplit';
import { useQueryRun } from './useQueryRun';
import { useQueryValidation } from './useQueryValidation';
import './QueryConsole.css';

export interface QueryConsoleProps {
  tabId: string;
  connectionId: string;
  database: string;
}

/** The editor's selection when it holds any text, else its whole text; trimmed. */
function sqlToRun(editor: CodeEditor | null): string {
  const model = editor?.getModel();
  if (!editor || !model) return '';
  const selection = editor.getSelection();
  const text = selection && !selection.isEmpty() ? model.getValueInRange(selection) : model.getValue();
  return text.trim();
}

export function QueryConsole({ tabId, connectionId, database }: QueryConsoleProps) {
  const [sql, setSql] = useStoredQueryText(tabId);
  const [suggestionsOn, setSuggestionsOn] = useState(true);
  const editorRef = useRef<CodeEditor | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const isActive = useIsActiveTab();
  const kind = useDbType(connectionId);
  const fontSize = settingsStore((state) => state.settings.editorFontSize);

  const library = useQueryLibrary({
    tabId,
    connectionId,
    database,
    text: sql,
    setText: setSql,
    showError: (message) => run.showError(message),
    focusEditor: () => editorRef.current?.focus(),
  });
  const completion = useQueryCompletionContext({
    connectionId,
    database,
    getHistory: library.getHistory,
    suggestionsEnabled: suggestionsOn,
  });
  const run = useQueryRun({ tabId, connectionId, database, kind, completion, addRun: library.addRun });
  useQueryValidation(editorRef, { sql, connectionId, database, running: run.running });
  useTabDirty(tabId, 'query', isQueryTextDirty(sql, library.loadedQuery?.sql ?? null));

  const layoutEditor = () => editorRef.current?.layout();
  const split = useEditorSplit(rootRef, layoutEditor);

  useEffect(() => {
    const frame = requestAnimationFrame(layoutEditor);
    return () => cancelAnimationFrame(frame);
  }, [run.error, run.result]);

  const format = () => {
    const formatted = formatQueryText(editorRef.current?.getValue() ?? sql, kind);
    if (formatted !== null) setSql(formatted);
  };
  const actions = {
    execute: () => run.execute(sqlToRun(editorRef.current)),
    cancel: run.stop,
    save: library.save,
    format,
  };
  useConsoleKeys(rootRef, isActive, run.requestId !== null, actions);

  const onEditorMount = (editor: CodeEditor): IDisposable => {
    const model = editor.getModel();
    const unregister = model ? registerCompletionContext(monaco, model.uri.toString(), completion) : () => {};
    const hooks = installTypingHooks(editor);
    return {
      dispose() {
        hooks.dispose();
        unregister();
      },
    };
  };

  return (
    <div className="query-console" ref={rootRef}>
      <div className="query-editor-section" style={{ height: `${split.editorHeight}%` }}>
        <QueryToolbar
          running={run.running}
          mode={run.mode}
          stoppable={run.requestId !== null}
          stopping={run.stopping}
          save={saveButtonState(sql, library.loadedQuery)}
          historyOpen={library.historyOpen}
          savedOpen={library.savedOpen}
          suggestionsOn={suggestionsOn}
          onExecute={actions.execute}
          onStop={run.stop}
          onExplain={() => run.explain(sqlToRun(editorRef.current))}
          onFormat={format}
          onSave={library.save}
          onToggleSaved={library.toggleSaved}
          onToggleHistory={library.toggleHistory}
          onToggleSuggestions={() => setSuggestionsOn((on) => !on)}
        />
        <QueryEditor
          value={sql}
          onChange={setSql}
          fontSize={fontSize}
          requestRunning={run.requestId !== null}
          actions={actions}
          onMount={onEditorMount}
          editorRef={editorRef}
        />
      </div>
      <div
        className={split.dragging ? 'query-split-handle dragging' : 'query-split-handle'}
        role="separator"
        aria-orientation="horizontal"
        aria-label="Resize editor"
        aria-valuemin={minEditorHeight}
        aria-valuemax={maxEditorHeight}
        aria-valuenow={Math.round(split.editorHeight)}
        onMouseDown={split.startDrag}
      />
      <QueryResults
        running={run.running}
        error={run.error}
        cancelled={run.cancelled}
        result={run.result}
        plan={run.plan}
        mode={run.mode}
        onToggleChart={run.toggleChart}
        onExport={(format) => {
          if (run.result?.is_select) void exportQueryResult(connectionId, run.result, run.lastExecuted(), format);
        }}
        connectionId={connectionId}
        database={database}
        sourceTable={run.sourceTable}
        sourceTableNote={run.sourceTableNote}
        onReExecute={run.reRun}
        tabId={tabId}
        isActive={isActive}
      />
      {library.overlays}
    </div>
  );
}
