// @vitest-environment jsdom
// The error marker of a validation answer on the editor library's real text models: the position
// counted from the first non-blank character in code points, the word there or a short span, and
// the whole text when the server names no position.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { editor } from 'monaco-editor/esm/vs/editor/editor.api';
import { loadEditorLibrary } from '../../tests/fixtures/editorLibrary';
import { capitalizeFirstLetter, validationMarker } from './validationMarker';

let monaco: Awaited<ReturnType<typeof loadEditorLibrary>>;

beforeAll(async () => {
  monaco = await loadEditorLibrary();
}, 60_000);

const models: editor.ITextModel[] = [];
afterEach(() => {
  for (const model of models.splice(0)) model.dispose();
});

/** The marked text and its range as [line, start column, end column] (single-line ranges). */
function marked(text: string, position: number | null) {
  const model = monaco.editor.createModel(text, 'sql');
  models.push(model);
  const marker = validationMarker(model, { message: 'syntax error at or near "FORM"', position });
  if (!marker) return null;
  const { range } = marker;
  return { text: model.getValueInRange(range), lines: [range.startLineNumber, range.endLineNumber], message: marker.message };
}

describe('validationMarker', () => {
  it.each([
    { case: 'the word at the position', text: 'SELECT * FORM t', position: 10, marks: 'FORM' },
    { case: 'counted from the first non-blank character', text: '  \n\t SELECT * FORM t', position: 10, marks: 'FORM' },
    { case: 'inside a word, to its end', text: 'SELECT * FORM t', position: 12, marks: 'RM' },
    { case: 'on a later line', text: 'SELECT a,\n  b\nFORM t', position: 15, marks: 'FORM' },
    { case: 'no word there: ten columns', text: 'SELECT (((((((((((((1', position: 8, marks: '((((((((((' },
    { case: 'no word there, near the line end', text: 'SELECT 1 +\nFROM t', position: 10, marks: '+' },
    { case: 'characters beyond the basic plane count once', text: "SELECT '😀😀' FORM t", position: 13, marks: 'FORM' },
  ])('$case', ({ text, position, marks }) => {
    expect(marked(text, position)?.text).toBe(marks);
  });

  it.each([
    { case: 'no position', position: null },
    { case: 'position 0', position: 0 },
    { case: 'a negative position', position: -3 },
  ])('marks the whole text with $case', ({ position }) => {
    expect(marked('\nSELECT *\nFORM t  ', position)).toEqual({
      text: '\nSELECT *\nFORM t  ',
      lines: [1, 3],
      message: 'Syntax error at or near "FORM"',
    });
  });

  it('marks nothing for an answer without a message', () => {
    const model = monaco.editor.createModel('SELECT 1', 'sql');
    models.push(model);
    expect([validationMarker(model, null), validationMarker(model, { message: '', position: 3 })]).toEqual([null, null]);
  });
});

describe('capitalizeFirstLetter', () => {
  it.each([
    ['near "x": syntax error', 'Near "x": syntax error'],
    ['"users" does not exist', '"users" does not exist'],
    ['élan', 'élan'],
    ['Already', 'Already'],
    ['', ''],
  ])('%j gives %j', (text, expected) => {
    expect(capitalizeFirstLetter(text)).toBe(expected);
  });
});
