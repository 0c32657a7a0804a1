// Where the server's validation error goes in the editor: the text and range of the one error
// marker. Entry points: `validationMarker`, `capitalizeFirstLetter`. Invariant: the server counts
// its position in the text it was sent, which is the editor's text without its leading blanks, in
// characters (code points), so the range is found from the first non-blank character on.
import type { editor, IRange } from 'monaco-editor/esm/vs/editor/editor.api';
import type { ValidationError } from '../lib/records';

type MarkerModel = Pick<editor.ITextModel, 'getValue' | 'getPositionAt' | 'getWordAtPosition' | 'getLineMaxColumn' | 'getLineCount'>;

export interface ValidationMarker {
  message: string;
  range: IRange;
}

const wordlessSpan = 10;

/** The text with its first character upper-cased when that is an ASCII letter. */
export function capitalizeFirstLetter(text: string): string {
  return /^[a-z]/.test(text) ? text[0].toUpperCase() + text.slice(1) : text;
}

/** The UTF-16 offset in `text` of the character `count` code points after `start`, at most the end. */
function advanceCodePoints(text: string, start: number, count: number): number {
  let offset = start;
  for (let step = 0; step < count && offset < text.length; step += 1) {
    offset += (text.codePointAt(offset) ?? 0) > 0xffff ? 2 : 1;
  }
  return offset;
}

function wholeText(model: MarkerModel): IRange {
  const lastLine = model.getLineCount();
  return { startLineNumber: 1, startColumn: 1, endLineNumber: lastLine, endColumn: model.getLineMaxColumn(lastLine) };
}

/**
 * The marker for a validation answer, or null when the answer marks nothing. Without a usable
 * position the whole text is marked; with one, the word there (or 10 columns when no word is there,
 * at most to the line's end).
 */
export function validationMarker(model: MarkerModel, answer: ValidationError | null): ValidationMarker | null {
  if (!answer?.message) return null;
  const message = capitalizeFirstLetter(answer.message);
  const position = answer.position;
  if (position === null || !(position > 0)) return { message, range: wholeText(model) };

  const text = model.getValue();
  const firstNonBlank = text.length - text.trimStart().length;
  const start = model.getPositionAt(advanceCodePoints(text, firstNonBlank, position - 1));
  // A word that merely ends where the position is (the editor reports it too) lies before it.
  const word = model.getWordAtPosition(start);
  const lineEnd = model.getLineMaxColumn(start.lineNumber);
  const endColumn = word && word.endColumn > start.column ? word.endColumn : Math.min(start.column + wordlessSpan, lineEnd);
  return {
    message,
    range: { startLineNumber: start.lineNumber, startColumn: start.column, endLineNumber: start.lineNumber, endColumn },
  };
}
