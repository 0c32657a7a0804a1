// Text widths of the diagram's three kinds of text, measured in the page's fonts on a canvas that
// is never shown, and measured again once fonts have loaded or the interface's fonts changed.
// Invariant: the fonts here are the ones SchemaDiagram.css gives those texts.
import { useEffect, useMemo, useState } from 'react';
import { settingsStore } from '../lib/settingsStore';
import type { Measure } from './textFit';

export interface DiagramMeasures {
  tableName: Measure;
  columnName: Measure;
  columnType: Measure;
}

type Context = { font: string; measureText(text: string): { width: number } };

function measuringContext(): Context | null {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(1, 1).getContext('2d');
  // jsdom has no canvas to measure on (and says so on the console when asked for one).
  if (typeof navigator === 'undefined' || /jsdom/.test(navigator.userAgent)) return null;
  return document.createElement('canvas').getContext('2d');
}

function pageFont(property: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(property).trim();
  return value === '' ? fallback : value;
}

function measureIn(context: Context | null, font: string, size: number): Measure {
  const widths = new Map<string, number>();
  return (text) => {
    let width = widths.get(text);
    if (width === undefined) {
      if (context) {
        context.font = font;
        width = context.measureText(text).width;
      } else {
        width = Array.from(text).length * size * 0.6;
      }
      widths.set(text, width);
    }
    return width;
  };
}

function diagramMeasures(): DiagramMeasures {
  const context = measuringContext();
  const sans = pageFont('--font-sans', 'sans-serif');
  const mono = pageFont('--font-mono', 'monospace');
  return {
    tableName: measureIn(context, `600 13px ${sans}`, 13),
    columnName: measureIn(context, `11px ${mono}`, 11),
    columnType: measureIn(context, `10px ${mono}`, 10),
  };
}

/** The measures, a new set (so the boxes fit their texts again) whenever the page's fonts change. */
export function useDiagramMeasures(): DiagramMeasures {
  const uiFont = settingsStore((state) => state.settings.uiFontFamily);
  const editorFont = settingsStore((state) => state.settings.editorFontFamily);
  const [loaded, setLoaded] = useState(0);
  useEffect(() => {
    const fonts = typeof document !== 'undefined' ? document.fonts : undefined;
    if (!fonts?.addEventListener) return;
    const again = () => setLoaded((count) => count + 1);
    fonts.addEventListener('loadingdone', again);
    void fonts.ready.then(again);
    return () => fonts.removeEventListener('loadingdone', again);
  }, []);
  return useMemo(diagramMeasures, [loaded, uiFont, editorFont]);
}
