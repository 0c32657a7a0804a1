// Opens and closes the completion list as the user types in a console's editor: one space asks for
// suggestions, a second space in a row closes the list, and accepting a keyword (inserted with its
// trailing space) asks again for what may follow. Entry point: `installTypingHooks`.
// Invariant: a complete replacement of the text (loading or formatting) never opens the list.
import type { editor, IDisposable } from 'monaco-editor/esm/vs/editor/editor.api';

const afterAcceptDelayMs = 50;

export function installTypingHooks(target: editor.ICodeEditor): IDisposable {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const suggest = () => target.trigger('keyboard', 'editor.action.triggerSuggest', {});

  const listener = target.onDidChangeModelContent((event) => {
    if (event.isFlush) return;
    const [only] = event.changes;
    if (event.changes.length === 1 && only.text === ' ' && only.rangeLength === 0) {
      // The space went in at `column`; at the line's start there is nothing before it ("").
      const { startLineNumber: line, startColumn: column } = only.range;
      const before = target
        .getModel()
        ?.getLineContent(line)
        .charAt(column - 2);
      if (before === ' ') target.trigger('keyboard', 'hideSuggestWidget', {});
      else suggest();
      return;
    }
    if (event.changes.some((change) => change.text.length > 1 && change.text.endsWith(' '))) {
      clearTimeout(timer);
      timer = setTimeout(suggest, afterAcceptDelayMs);
    }
  });

  return {
    dispose() {
      clearTimeout(timer);
      listener.dispose();
    },
  };
}
