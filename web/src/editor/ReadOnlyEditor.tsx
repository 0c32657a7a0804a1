// A code editor that shows a fixed text and cannot be edited.
// Invariant: one editor instance per mounted view, disposed when the view goes away.
import { useEffect, useRef } from 'react';
import { monaco } from './monacoSetup';

export function ReadOnlyEditor({ text }: { text: string }) {
  const hostRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!hostRef.current) return;
    const editor = monaco.editor.create(hostRef.current, {
      value: text,
      readOnly: true,
      automaticLayout: true,
      minimap: { enabled: false },
    });
    return () => editor.dispose();
  }, [text]);

  return <div ref={hostRef} style={{ width: '100%', height: '100%' }} />;
}
