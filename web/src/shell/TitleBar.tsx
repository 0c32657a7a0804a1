// The frameless window's own title bar: the application's name, a drag region that moves the window
// (a double press maximizes or restores it) and the minimize, maximize/restore and close buttons.
// Invariant: outside the application window every control does nothing and the bar shows "Maximize";
// the maximize label follows the window's own answer, never a guess.
import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { Minus, X } from 'lucide-react';
import { getShell } from '../lib/shell';
import './TitleBar.css';

// The shell's object is placed before any script runs, so it is there now or never.
const shellWindow = getShell()?.window ?? null;

// Marks where a left-button press moves the window. The shell only offers to move the window from
// the latest press, so the bar itself asks for that on a press inside the marked elements.
const dragRegionAttribute = 'data-drag-region';
const dragRegion = { [dragRegionAttribute]: '' };

const ignore = () => {};

/** Whether the window is maximized, asked at mount, after every resize and after `refresh`. */
function useWindowMaximized(): [maximized: boolean, refresh: () => void] {
  const [maximized, setMaximized] = useState(false);
  // Answers may settle out of order; only the latest question's answer counts.
  const latest = useRef(0);
  const alive = useRef(true);

  const refresh = useCallback(() => {
    if (!shellWindow) return;
    const asked = ++latest.current;
    shellWindow.isMaximized().then((answer) => {
      if (alive.current && asked === latest.current) setMaximized(answer);
    }, ignore);
  }, []);

  useEffect(() => {
    alive.current = true;
    if (!shellWindow) return;
    refresh();
    let unlisten: (() => void) | null = null;
    shellWindow.onResized(refresh).then((release) => {
      if (alive.current) unlisten = release;
      else release();
    }, ignore);
    return () => {
      alive.current = false;
      unlisten?.();
    };
  }, [refresh]);

  return [maximized, refresh];
}

function MaximizeIcon() {
  return (
    <svg width="11" height="11" viewBox="0 0 11 11" fill="none" stroke="currentColor" aria-hidden>
      <rect x="0.5" y="0.5" width="10" height="10" />
    </svg>
  );
}

function RestoreIcon() {
  return (
    <svg width="11" height="11" viewBox="0 0 11 11" fill="none" stroke="currentColor" aria-hidden>
      <rect x="0.5" y="2.5" width="8" height="8" />
      <path d="M2.5 2.5V0.5H10.5V8.5H8.5" />
    </svg>
  );
}

export function TitleBar() {
  const [maximized, refreshMaximized] = useWindowMaximized();

  const toggleMaximize = () => {
    shellWindow?.toggleMaximize().then(refreshMaximized, ignore);
  };

  const onMouseDown = (event: MouseEvent<HTMLElement>) => {
    if (!shellWindow || event.button !== 0) return;
    if (!(event.target as Element).hasAttribute(dragRegionAttribute)) return;
    if (event.detail === 2) toggleMaximize();
    else shellWindow.startDragging().catch(ignore);
  };

  const buttons = [
    {
      className: 'titlebar-btn-minimize',
      label: 'Minimize',
      icon: <Minus size={14} strokeWidth={1.5} aria-hidden />,
      action: () => shellWindow?.minimize().catch(ignore),
    },
    {
      className: 'titlebar-btn-maximize',
      label: maximized ? 'Restore' : 'Maximize',
      icon: maximized ? <RestoreIcon /> : <MaximizeIcon />,
      action: toggleMaximize,
    },
    {
      className: 'titlebar-btn-close',
      label: 'Close',
      icon: <X size={15} strokeWidth={1.5} aria-hidden />,
      action: () => shellWindow?.close().catch(ignore),
    },
  ];

  return (
    <div className="titlebar" {...dragRegion} onMouseDown={onMouseDown}>
      <div className="titlebar-left" {...dragRegion}>
        <img src="/icon.png" width={16} height={16} alt="Morvex" draggable={false} />
        <span className="titlebar-title" {...dragRegion}>
          Morvex
        </span>
      </div>
      <div className="titlebar-controls">
        {buttons.map(({ className, label, icon, action }) => (
          <button key={className} type="button" className={`titlebar-btn ${className}`} aria-label={label} title={label} onClick={action}>
            {icon}
          </button>
        ))}
      </div>
    </div>
  );
}
