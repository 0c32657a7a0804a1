// The font families the preferences dialog offers, and the check that the web view can draw one.
// Invariant: the first entry of each list stands for the built-in stack and has the empty family.

export interface FontCandidate {
  label: string;
  family: string;
  alwaysOffered?: boolean;
}

const named = (family: string): FontCandidate => ({ label: family, family });

export const uiFontCandidates: FontCandidate[] = [
  { label: 'System default', family: '' },
  { label: 'Fira Sans (bundled)', family: 'Fira Sans', alwaysOffered: true },
  ...['Inter', 'Roboto', 'Segoe UI', 'SF Pro Text', 'Helvetica Neue', 'Arial', 'Ubuntu', 'DejaVu Sans', 'Open Sans', 'Noto Sans'].map(named),
];

export const editorFontCandidates: FontCandidate[] = [
  { label: 'System monospace', family: '' },
  { label: 'JetBrains Mono (bundled)', family: 'JetBrains Mono', alwaysOffered: true },
  { label: 'Fira Code (bundled)', family: 'Fira Code', alwaysOffered: true },
  ...[
    'Cascadia Code',
    'Cascadia Mono',
    'Consolas',
    'SF Mono',
    'Menlo',
    'Monaco',
    'Source Code Pro',
    'Roboto Mono',
    'DejaVu Sans Mono',
    'Ubuntu Mono',
    'IBM Plex Mono',
  ].map(named),
];

export function isFontAvailable(family: string): boolean {
  try {
    const fonts = document.fonts;
    if (!fonts || typeof fonts.check !== 'function') return false;
    return fonts.check(`12px "${family}"`);
  } catch {
    return false;
  }
}

export function availableCandidates(candidates: FontCandidate[], available = isFontAvailable): FontCandidate[] {
  return candidates.filter((candidate) => candidate.alwaysOffered || candidate.family === '' || available(candidate.family));
}
