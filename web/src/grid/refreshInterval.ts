// The auto-refresh choices of the data grid and the button label of each.
// Invariant: the choices are listed in menu order; 0 means auto refresh is off.

export const refreshChoices = [0, 5, 10, 30, 60, 300] as const;

export const defaultRefreshSeconds = 10;

/** "Off", "5s", ..., and whole minutes from 60 seconds on ("1m", "5m"). */
export function refreshLabel(seconds: number): string {
  if (seconds <= 0) return 'Off';
  return seconds >= 60 ? `${seconds / 60}m` : `${seconds}s`;
}
