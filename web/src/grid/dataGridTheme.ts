// The grid library's theme for every data grid, built with its Theming API on the page's colour
// properties, so a theme switch recolours the grid without rebuilding it.
// Invariant: colours are only var(--...) references to the theme tokens, never literal values.
import { themeQuartz } from 'ag-grid-community';

export const dataGridTheme = themeQuartz.withParams({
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
  headerFontSize: 12,
  rowHeight: 36,
  headerHeight: 38,
  cellHorizontalPadding: 10,
  borderRadius: 0,
  wrapperBorderRadius: 0,
  headerColumnResizeHandleColor: 'transparent',
  fontFamily: 'var(--font-sans)',
  cellFontFamily: 'var(--font-mono)',
});
