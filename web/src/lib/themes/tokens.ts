// The shape of a theme and the eleven colour properties that each group shares.
// Invariant: every theme sets exactly the same property names (applyTheme only ever sets, never
// removes, so a property missing from one theme would leak the previous theme's value).

export type ThemeGroup = 'dark' | 'light';

/** The colour properties of one theme, by custom-property name (for example "--bg-primary"). */
export type ThemeProperties = Readonly<Record<string, string>>;

export interface Theme {
  readonly id: string;
  readonly name: string;
  readonly group: ThemeGroup;
  readonly properties: ThemeProperties;
}

export const darkOverlay: ThemeProperties = {
  '--bg-hover': 'rgba(255, 255, 255, 0.07)',
  '--bg-active': 'rgba(255, 255, 255, 0.12)',
  '--border': 'rgba(255, 255, 255, 0.12)',
  '--border-subtle': 'rgba(255, 255, 255, 0.07)',
  '--shadow-sm': '0 1px 3px rgba(0, 0, 0, 0.35)',
  '--shadow-md': '0 6px 20px rgba(0, 0, 0, 0.45)',
  '--shadow-lg': '0 12px 40px rgba(0, 0, 0, 0.55)',
  '--shadow-dropdown': '0 8px 28px rgba(0, 0, 0, 0.55), 0 0 0 1px rgba(255, 255, 255, 0.05)',
  '--cell-modified': 'rgba(245, 183, 49, 0.15)',
  '--cell-inserted': 'rgba(61, 214, 140, 0.15)',
  '--cell-deleted': 'rgba(240, 100, 100, 0.13)',
};

export const lightOverlay: ThemeProperties = {
  '--bg-hover': 'rgba(0, 0, 0, 0.04)',
  '--bg-active': 'rgba(0, 0, 0, 0.07)',
  '--border': 'rgba(0, 0, 0, 0.09)',
  '--border-subtle': 'rgba(0, 0, 0, 0.05)',
  '--shadow-sm': '0 1px 3px rgba(0, 0, 0, 0.06)',
  '--shadow-md': '0 6px 20px rgba(0, 0, 0, 0.08)',
  '--shadow-lg': '0 12px 40px rgba(0, 0, 0, 0.12)',
  '--shadow-dropdown': '0 8px 28px rgba(0, 0, 0, 0.12), 0 0 0 1px rgba(0, 0, 0, 0.06)',
  '--cell-modified': 'rgba(234, 179, 8, 0.10)',
  '--cell-inserted': 'rgba(34, 197, 94, 0.10)',
  '--cell-deleted': 'rgba(239, 68, 68, 0.10)',
};
