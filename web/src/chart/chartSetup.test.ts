// @vitest-environment jsdom
// The page's one Chart.js serves both kinds of chart: every type, element and plugin a result chart
// or a live chart draws with is registered by loading the module, and the charts follow the page's
// zoom and theme variables.
import { afterEach, describe, expect, it } from 'vitest';
import { applyZoom } from '../lib/zoom';
import { Chart, chartFontFamily, chartPixelRatio, pageCssVariable } from './chartSetup';

afterEach(() => {
  Object.defineProperty(window, 'devicePixelRatio', { value: 1, configurable: true });
  applyZoom(100);
  document.documentElement.style.removeProperty('--font-sans');
});

describe('chart setup', () => {
  it('registers the parts of bar, line, pie and scatter charts and the plugins they draw with, filled areas included', () => {
    for (const controller of ['bar', 'line', 'pie', 'scatter']) expect(() => Chart.registry.getController(controller)).not.toThrow();
    for (const element of ['bar', 'point', 'line', 'arc']) expect(() => Chart.registry.getElement(element)).not.toThrow();
    for (const scale of ['category', 'linear']) expect(() => Chart.registry.getScale(scale)).not.toThrow();
    for (const plugin of ['filler', 'legend', 'tooltip', 'title']) expect(() => Chart.registry.getPlugin(plugin)).not.toThrow();
  });

  it.each([
    [1, 100, 1],
    [2, 150, 3],
    [3, 200, 4],
  ])('draws at device ratio %d and zoom %d%% with pixel ratio %d', (device, zoom, expected) => {
    Object.defineProperty(window, 'devicePixelRatio', { value: device, configurable: true });
    applyZoom(zoom);
    expect(chartPixelRatio()).toBe(expected);
  });

  it("takes the theme's font and variables, and the fallback where the page sets none", () => {
    expect(chartFontFamily()).toBe('"Fira Sans", system-ui, sans-serif');
    expect(pageCssVariable('--no-such-variable', '#123')).toBe('#123');
    document.documentElement.style.setProperty('--font-sans', 'Serif Test');
    expect(chartFontFamily()).toBe('Serif Test');
  });
});
