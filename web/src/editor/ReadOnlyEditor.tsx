// A code editor that shows an SQL text highlighted and cannot be edited; its colours follow the
// page's theme. Invariant: one editor instance per mounted view, disposed (with its theme watch)
// when the view goes away; a new text or font size changes the editor in place.
import 'monaco-editor/esm/vs/basic-languages/sql/sql.contribution';
import { useEffect, useRef } from 'react';
import type { editor as EditorApi } from 'monaco-editor/esm/vs/editor/editor.api';
import { followPageTheme } from './followPageTheme';
import { monaco } from './monacoSetup';

const options: EditorApi.IStandaloneEditorConstructionOptions = {
  language: 'sql',
  readOnly: true,
  minimap: { enabled: false },
  fontFamily: 'var(--font-mono)',
  lineNumbers: 'on',
  scrollBeyondLastLine: false,
  wordWrap: 'on',
  automaticLayout: true,
  tabSize: 2,
  padding: { top: 8 },
};

export function ReadOnlyEditor({ text, fontSize }: { text: string; fontSize: number }) {
  const hostRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<EditorApi.IStandaloneCodeEditor | null>(null);
  // Only the first values are read at creation; later ones arrive through the effects below.
  const initial = useRef({ text, fontSize });

  useEffect(() => {
    if (!hostRef.current) return;
    // The theme is defined and chosen before the editor exists, so it never shows stale colours.
    const stopFollowing = followPageTheme(monaco, (name) => monaco.editor.setTheme(name));
    const editor = monaco.editor.create(hostRef.current, { ...options, value: initial.current.text, fontSize: initial.current.fontSize });
    editorRef.current = editor;
    return () => {
      stopFollowing();
      editorRef.current = null;
      editor.dispose();
    };
  }, []);

  useEffect(() => {
    const editor = editorRef.current;
    if (editor && editor.getValue() !== text) editor.setValue(text);
  }, [text]);

  useEffect(() => {
    editorRef.current?.updateOptions({ fontSize });
  }, [fontSize]);

  return <div ref={hostRef} className="read-only-editor" style={{ width: '100%', height: '100%' }} />;
}
