// The grid library's theme for query results: the data grid's theme (colours on the page's theme
// properties, borders, header size, padding) in the editor's monospace font and size, with the
// result grid's tighter rows, so results read like the SQL above them.
// Invariant: only the font and row sizes differ from the data grid; colours stay var(--...) tokens.
import { dataGridTheme } from '../../grid/dataGridTheme';

export function resultGridTheme(fontSize: number) {
  return dataGridTheme.withParams({
    fontFamily: 'var(--font-mono)',
    cellFontFamily: 'var(--font-mono)',
    fontSize,
    rowHeight: 32,
    headerHeight: 34,
  });
}
