// A code editor that shows a fixed text and cannot be edited; its colours follow the page's theme.
// Invariant: one editor instance per mounted view, disposed (with its theme watch) when the view
// goes away.
import { useEffect, useRef } from 'react';
import { followPageTheme } from './followPageTheme';
import { monaco } from './monacoSetup';

export function ReadOnlyEditor({ text }: { text: string }) {
  const hostRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!hostRef.current) return;
    // The theme is defined and chosen before the editor exists, so it never shows stale colours.
    const stopFollowing = followPageTheme(monaco, (name) => monaco.editor.setTheme(name));
    const editor = monaco.editor.create(hostRef.current, {
      value: text,
      readOnly: true,
      automaticLayout: true,
      minimap: { enabled: false },
    });
    return () => {
      stopFollowing();
      editor.dispose();
    };
  }, [text]);

  return <div ref={hostRef} style={{ width: '100%', height: '100%' }} />;
}
