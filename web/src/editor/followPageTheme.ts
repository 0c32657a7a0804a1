// Keeps one editor view's colours in step with the page: a fresh editor theme pair now, and again
// whenever the root element's theme group or inline style (theme and font settings) changes.
// Invariant: each view counts its own definitions from 0 and raises the count before defining, so
// its names never repeat and the editor always takes up the newly defined colours.
import { defineEditorThemes, type EditorThemeRegistry } from '../lib/themes';

/** Defines the pair and switches to it at once and on every change; returns the stop. */
export function followPageTheme(library: EditorThemeRegistry, switchTo: (name: string) => void): () => void {
  let counter = 0;
  const redefine = () => {
    counter += 1;
    switchTo(defineEditorThemes(library, counter));
  };
  redefine();
  const observer = new MutationObserver(redefine);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'style'] });
  return () => observer.disconnect();
}
