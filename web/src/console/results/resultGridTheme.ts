// The grid library's theme for query results, on the page's colour properties and the editor's font
// size, so results read like the SQL above them.
// Invariant: colours are only var(--...) references to the theme tokens; a theme switch recolours
// the grid without rebuilding it.
import { themeQuartz } from 'ag-grid-community';

export function resultGridTheme(fontSize: number) {
  return themeQuartz.withParams({
    backgroundColor: 'var(--bg-secondary)',
    foregroundColor: 'var(--text-primary)',
    cellTextColor: 'var(--text-primary)',
    headerBackgroundColor: 'var(--bg-header)',
    headerTextColor: 'var(--text-secondary)',
    accentColor: 'var(--accent)',
    borderColor: 'var(--border)',
    columnBorder: true,
    oddRowBackgroundColor: 'var(--bg-primary)',
    rowHoverColor: 'var(--bg-hover)',
    selectedRowBackgroundColor: 'var(--bg-selected)',
    fontFamily: 'var(--font-mono)',
    fontSize,
    headerFontSize: 12,
    rowHeight: 32,
    headerHeight: 34,
    cellHorizontalPadding: 10,
    wrapperBorderRadius: 0,
    borderRadius: 0,
    headerColumnResizeHandleColor: 'transparent',
  });
}
