// The theme module's public face: the theme list and its application, colour helpers and the
// code editor's themes. Invariant: views import themes from here, not from the files behind it.
export * from './themes';
export { editorSelectionColor, toHexColor } from './color';
export { darkTokenRules, defineEditorThemes, editorThemeColors, lightTokenRules, type EditorThemeRegistry } from './editorThemes';
export { darkOverlay, lightOverlay } from './tokens';
