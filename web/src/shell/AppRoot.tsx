// The page's single top-level view. For now it holds the application frame and starts the editor
// prefetch; the layout, dialogs and stores mount here as they are built.
// Invariant: the prefetch is scheduled once per mount and cancelled when the view goes away.
import { useEffect } from 'react';
import { prefetchEditorChunks } from '../lib/editorChunks';

export function AppRoot() {
  useEffect(() => prefetchEditorChunks(), []);
  return <div className="app-root" />;
}
