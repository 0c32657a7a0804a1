// The page's single top-level view. It owns the theme choice and the zoom, applies the font
// preferences, installs the page-wide key and wheel handlers, starts the editor prefetch and keeps
// the toasts mounted; the layout, dialogs and stores mount here as they are built. Invariant: the
// handlers and the prefetch are installed once per mount and removed when the view goes away.
import { useEffect } from 'react';
import '../components/controls.css';
import { ToastContainer } from '../components/ToastContainer';
import { prefetchEditorChunks } from '../lib/editorChunks';
import { defaultZoom, zoomChangeForKey, zoomChangeForWheel } from '../lib/zoom';
import './AppRoot.css';
import { useFontSettings } from './useFontSettings';
import { useInterfaceZoom } from './useInterfaceZoom';
import { useThemeChoice } from './useThemeChoice';

export function AppRoot() {
  // The theme picker (status bar) will take the setter; the choice is applied from the start.
  useThemeChoice();
  useFontSettings();
  const { zoom, setZoom, indicatorVisible } = useInterfaceZoom();

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.repeat) return;
      const change = zoomChangeForKey(event);
      if (change) {
        event.preventDefault();
        setZoom(change);
      }
    };
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey) return;
      event.preventDefault();
      setZoom(zoomChangeForWheel(event));
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('wheel', onWheel, { passive: false });
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('wheel', onWheel);
    };
  }, [setZoom]);

  useEffect(() => prefetchEditorChunks(), []);

  return (
    <div className="app-root">
      {indicatorVisible && (
        <button
          type="button"
          className="zoom-indicator"
          title="Reset Zoom (Ctrl+0)"
          aria-label={`Zoom ${zoom}%. Reset zoom`}
          onClick={() => setZoom(defaultZoom())}
        >
          {zoom}%
        </button>
      )}
      <ToastContainer />
    </div>
  );
}
