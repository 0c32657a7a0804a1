// A test-only page with the console's history, saved-query and completion pieces around a real code
// editor, wired as the console wires them, for browser tests against the real backend
// (`window.__queryBench` mounts it and records runs). Invariant: it only composes the shipped
// pieces, and every change of the editor text (typed or loaded) goes through the one text state.
import { useEffect, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { editor } from 'monaco-editor/esm/vs/editor/editor.api';
import '../../../src/styles/fonts.css';
import '../../../src/styles/global.css';
import '../../../src/components/controls.css';
import { ToastContainer } from '../../../src/components/ToastContainer';
import { registerCompletionContext, registerQueryProviders } from '../../../src/console/completion/queryProviders';
import { installTypingHooks } from '../../../src/console/completion/typingHooks';
import { useQueryCompletionContext } from '../../../src/console/completion/useQueryCompletionContext';
import type { HistoryRun } from '../../../src/console/history/historyList';
import { defaultQueryText } from '../../../src/console/history/replaceGuard';
import { saveButtonState, useQueryLibrary } from '../../../src/console/history/useQueryLibrary';
import { monaco } from '../../../src/editor/monacoSetup';
import { callTestHook } from '../../../src/lib/testHook';
import { tabStore } from '../../../src/lib/tabStore';

export const benchTabId = 'bench-tab';

export interface QueryBenchControls {
  /** Opens the bench's query tab and console on this open connection and database. */
  mount(connectionId: string, database: string): void;
  /** Records an Execute of this text as the console would after it ended. */
  addRun(run: HistoryRun): void;
  text(): string;
  /** The text before the cursor at every completion request of the page, in order. */
  completionRequests: string[];
}

declare global {
  interface Window {
    __queryBench?: QueryBenchControls;
  }
}

function BenchConsole({ connectionId, database, runs }: { connectionId: string; database: string; runs: (add: (run: HistoryRun) => void) => void }) {
  const [text, setText] = useState(defaultQueryText);
  const [error, setError] = useState<string | null>(null);
  const [suggest, setSuggest] = useState(true);
  const hostRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<editor.IStandaloneCodeEditor | null>(null);
  const textRef = useRef(text);
  textRef.current = text;
  const library = useQueryLibrary({
    tabId: benchTabId,
    connectionId,
    database,
    text,
    setText,
    showError: setError,
    focusEditor: () => editorRef.current?.focus(),
  });
  const context = useQueryCompletionContext({ connectionId, database, getHistory: library.getHistory, suggestionsEnabled: suggest });
  runs(library.addRun);

  useEffect(() => {
    registerQueryProviders(monaco);
    const created = monaco.editor.create(hostRef.current!, {
      value: textRef.current,
      language: 'sql',
      automaticLayout: true,
      minimap: { enabled: false },
      quickSuggestions: true,
      wordBasedSuggestions: 'off',
      acceptSuggestionOnCommitCharacter: false,
      suggest: { showIcons: true, showStatusBar: false, preview: false, insertMode: 'replace' },
      inlineSuggest: { enabled: true, showToolbar: 'onHover' },
    });
    editorRef.current = created;
    const unregister = registerCompletionContext(monaco, created.getModel()!.uri.toString(), context);
    const hooks = installTypingHooks(created);
    const typed = created.onDidChangeModelContent(() => setText(created.getValue()));
    return () => {
      typed.dispose();
      hooks.dispose();
      unregister();
      created.dispose();
      editorRef.current = null;
    };
  }, [context]);

  useEffect(() => {
    const current = editorRef.current;
    if (current && current.getValue() !== text) current.setValue(text);
  }, [text]);

  const button = saveButtonState(text, library.loadedQuery);
  return (
    <div className="query-console" style={{ position: 'relative', display: 'flex', flexDirection: 'column', height: '100vh' }}>
      <div className="query-toolbar">
        <button type="button" data-testid="save-query-btn" title={button.title} disabled={button.disabled} onClick={library.save}>
          {button.label}
        </button>
        <button type="button" onClick={library.toggleSaved}>
          Saved
        </button>
        <button type="button" onClick={library.toggleHistory}>
          History
        </button>
        <button type="button" aria-pressed={suggest} onClick={() => setSuggest((on) => !on)}>
          Suggest
        </button>
      </div>
      <div ref={hostRef} data-testid="bench-editor" style={{ height: 300 }} />
      {error !== null && (
        <div className="query-error" role="alert">
          {error}
        </div>
      )}
      {library.overlays}
    </div>
  );
}

const completionRequests: string[] = [];

// A second provider beside the console's, only to see when the editor asks for completions.
monaco.languages.registerCompletionItemProvider('sql', {
  provideCompletionItems: (model, position) => {
    completionRequests.push(model.getValueInRange({ startLineNumber: 1, startColumn: 1, endLineNumber: position.lineNumber, endColumn: position.column }));
    return { suggestions: [] };
  },
});

function QueryBench() {
  const [place, setPlace] = useState<{ connectionId: string; database: string } | null>(null);
  const addRun = useRef<(run: HistoryRun) => void>(() => {});
  useEffect(() => {
    window.__queryBench = {
      mount: (connectionId, database) => {
        tabStore.getState().openTab({ id: benchTabId, type: 'query', title: 'Query - bench', connectionId, connectionColor: '', database, schema: '' });
        setPlace({ connectionId, database });
      },
      addRun: (run) => addRun.current(run),
      text: () => monaco.editor.getModels()[0]?.getValue() ?? '',
      completionRequests,
    };
  }, []);
  return (
    <>
      {place && (
        <BenchConsole
          {...place}
          runs={(add) => {
            addRun.current = add;
          }}
        />
      )}
      <ToastContainer />
    </>
  );
}

callTestHook();
createRoot(document.getElementById('root')!).render(<QueryBench />);
