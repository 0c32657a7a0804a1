// The console's SQL editor: the code editor with the console's options, its four actions and the
// running-query context key, laid out by hand to its zoom box. Entry point: `QueryEditor`.
// Invariants: the console's state owns the text (the editor reports every change and takes every
// outside change); one editor per mounted console, disposed with its actions and hooks.
import { useEffect, useRef, type MutableRefObject } from 'react';
import type { editor as EditorApi, IDisposable } from 'monaco-editor/esm/vs/editor/editor.api';
import { followPageTheme } from '../editor/followPageTheme';
import { monaco } from '../editor/monacoSetup';
import { registerQueryProviders } from './completion/queryProviders';

export type CodeEditor = EditorApi.IStandaloneCodeEditor;

export interface QueryEditorActions {
  execute: () => void;
  cancel: () => void;
  save: () => void;
  format: () => void;
}

export interface QueryEditorProps {
  value: string;
  onChange: (text: string) => void;
  fontSize: number;
  /** An execution that can be stopped is in flight (the `morvexQueryRunning` context key). */
  requestRunning: boolean;
  actions: QueryEditorActions;
  /** Called once the editor exists; answers what to undo when it goes away. */
  onMount: (editor: CodeEditor) => IDisposable;
  editorRef: MutableRefObject<CodeEditor | null>;
}

const runningKey = 'morvexQueryRunning';
const inlineSuggestionsId = 'editor.contrib.inlineCompletionsController';

const editorOptions: EditorApi.IStandaloneEditorConstructionOptions = {
  language: 'sql',
  fontWeight: '350',
  fontFamily: 'var(--font-mono)',
  minimap: { enabled: false },
  lineNumbers: 'on',
  wordWrap: 'on',
  scrollBeyondLastLine: false,
  tabSize: 2,
  padding: { top: 8 },
  automaticLayout: false,
  fixedOverflowWidgets: true,
  hover: { enabled: true, delay: 300 },
  quickSuggestions: true,
  wordBasedSuggestions: 'off',
  acceptSuggestionOnCommitCharacter: false,
  suggest: { showIcons: true, showStatusBar: false, preview: false, insertMode: 'replace' },
  inlineSuggest: { enabled: true, showToolbar: 'onHover' },
};

const { KeyMod, KeyCode } = monaco;

// The four actions, each calling the console's latest flow of that name.
const actionTable: { id: string; label: string; flow: keyof QueryEditorActions; keys: number; precondition?: string }[] = [
  { id: 'execute-query', label: 'Execute Query', flow: 'execute', keys: KeyMod.CtrlCmd | KeyCode.Enter },
  {
    id: 'cancel-query',
    label: 'Stop Running Query',
    flow: 'cancel',
    keys: KeyCode.Escape,
    precondition: `${runningKey} && !suggestWidgetVisible && !findWidgetVisible`,
  },
  { id: 'save-query', label: 'Save Query', flow: 'save', keys: KeyMod.CtrlCmd | KeyCode.KeyS },
  { id: 'format-sql', label: 'Format SQL', flow: 'format', keys: KeyMod.CtrlCmd | KeyMod.Shift | KeyCode.KeyF },
];

function addActions(editor: CodeEditor, actions: MutableRefObject<QueryEditorActions>): IDisposable[] {
  return actionTable.map(({ id, label, flow, keys, precondition }) =>
    editor.addAction({ id, label, keybindings: [keys], precondition, run: () => actions.current[flow]() }),
  );
}

export function QueryEditor({ value, onChange, fontSize, requestRunning, actions, onMount, editorRef }: QueryEditorProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const runningContext = useRef<EditorApi.IContextKey<boolean> | null>(null);
  const latestActions = useRef(actions);
  latestActions.current = actions;
  const latestOnChange = useRef(onChange);
  latestOnChange.current = onChange;
  // Only the first value is read at creation; later ones arrive through the effect below.
  const initial = useRef({ value, fontSize, onMount });

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    registerQueryProviders(monaco);
    // The theme is defined and chosen before the editor exists, so it never shows stale colours.
    const stopFollowing = followPageTheme(monaco, (name) => monaco.editor.setTheme(name));
    const editor = monaco.editor.create(box, { ...editorOptions, value: initial.current.value, fontSize: initial.current.fontSize });
    editorRef.current = editor;
    // The library makes the inline suggestions' controller only once the page has been idle, or 5 s
    // on: keys typed before then never reach it, and the history suggestion for that text never shows.
    editor.getContribution(inlineSuggestionsId);
    runningContext.current = editor.createContextKey(runningKey, false);
    const layout = () => editor.layout({ width: box.clientWidth, height: box.clientHeight });
    const observer = new ResizeObserver(layout);
    observer.observe(box);
    const owned = [
      ...addActions(editor, latestActions),
      editor.onDidChangeModelContent(() => latestOnChange.current(editor.getValue())),
      initial.current.onMount(editor),
    ];
    layout();
    return () => {
      observer.disconnect();
      for (const disposable of owned) disposable.dispose();
      stopFollowing();
      editorRef.current = null;
      runningContext.current = null;
      editor.dispose();
    };
  }, [editorRef]);

  // An outside change (a load, a format) replaces the whole text; typing already matches.
  useEffect(() => {
    const editor = editorRef.current;
    if (editor && editor.getValue() !== value) editor.setValue(value);
  }, [value, editorRef]);

  useEffect(() => {
    editorRef.current?.updateOptions({ fontSize });
  }, [fontSize, editorRef]);

  useEffect(() => {
    runningContext.current?.set(requestRunning);
  }, [requestRunning]);

  return (
    <div className="query-editor-wrapper">
      <div className="query-editor-zoom" ref={boxRef} data-testid="query-editor" />
    </div>
  );
}
