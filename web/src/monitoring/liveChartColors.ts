// The colours of the live monitoring charts, one set per theme group of the page.
export interface ChartThemeColors {
  grid: string;
  tick: string;
  border: string;
  label: string;
  crosshair: string;
  tooltipBackground: string;
  tooltipTitle: string;
  tooltipBody: string;
  tooltipBorder: string;
  pointHoverBorder: string;
}

const lightColors: ChartThemeColors = {
  grid: 'rgba(0,0,0,0.08)',
  tick: 'rgba(0,0,0,0.12)',
  border: 'rgba(0,0,0,0.12)',
  label: 'rgba(0,0,0,0.5)',
  crosshair: 'rgba(0,0,0,0.15)',
  tooltipBackground: 'rgba(255,255,255,0.99)',
  tooltipTitle: 'rgba(0,0,0,0.72)',
  tooltipBody: 'rgba(0,0,0,0.92)',
  tooltipBorder: 'rgba(0,0,0,0.14)',
  pointHoverBorder: '#333',
};

const darkColors: ChartThemeColors = {
  grid: 'rgba(255,255,255,0.1)',
  tick: 'rgba(255,255,255,0.15)',
  border: 'rgba(255,255,255,0.15)',
  label: 'rgba(255,255,255,0.55)',
  crosshair: 'rgba(255,255,255,0.2)',
  tooltipBackground: 'rgba(30,30,38,0.98)',
  tooltipTitle: 'rgba(230,232,240,0.95)',
  tooltipBody: 'rgba(255,255,255,1)',
  tooltipBorder: 'rgba(255,255,255,0.22)',
  pointHoverBorder: '#fff',
};

/** The colour set of the page's theme group. */
export function chartThemeColors(): ChartThemeColors {
  return document.documentElement.getAttribute('data-theme') === 'light' ? lightColors : darkColors;
}

/** The components of an rgb(r, g, b) colour; any other form gives a neutral grey. */
export function rgbComponents(color: string): [number, number, number] {
  const match = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(color);
  return match ? [Number(match[1]), Number(match[2]), Number(match[3])] : [130, 130, 150];
}
