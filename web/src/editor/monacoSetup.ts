// Sets the code editor up to run from the page's own files only: the editor library is bundled,
// and every worker it asks for, whatever the language, is a new module worker of the bundled
// editor worker. Invariant: imported before any editor is created (ReadOnlyEditor and every view
// that creates an editor take `monaco` from here), since the policy admits no other origin.
// The editor core with all its built-in features (find, folding, suggestions, icons); the typed
// API is the same module instance, re-exported by the core.
import 'monaco-editor/esm/vs/editor/edcore.main';
import * as monaco from 'monaco-editor/esm/vs/editor/editor.api';
import EditorWorker from 'monaco-editor/esm/vs/editor/editor.worker?worker';

self.MonacoEnvironment = {
  getWorker: () => new EditorWorker(),
};

// The editor cancels operations of its own by rejecting their promises with its cancellation error,
// some of which nothing awaits: in WebKit web views, the clipboard write that it prepares on every
// click and key press, cancelling the one before. Those are expected and handled here; every other
// rejection still reaches the window as unhandled. The editor's cancellation error is an Error
// named and worded "Canceled".
const isEditorCancellation = (reason: unknown) => reason instanceof Error && reason.name === 'Canceled' && reason.message === 'Canceled';
window.addEventListener('unhandledrejection', (event) => {
  if (isEditorCancellation(event.reason)) event.preventDefault();
});

export { monaco };
