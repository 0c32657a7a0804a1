// The right-click menu: a panel in the document body with submenus and keyboard navigation.
// Invariant: every way of closing goes through `close`, which calls `onClose` before any item's
// action runs and then hands the focus back to `returnFocusTo`.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { ChevronRight } from 'lucide-react';
import { getZoomFactor } from '../lib/zoom';
import { focusableMenuItems, moveMenuFocus } from './menuFocus';
import './ContextMenu.css';

export interface MenuItem {
  label: string;
  action?: () => void;
  separator?: boolean;
  children?: MenuItem[];
  /** "danger" draws a destructive item in the error colour; "link" an item that opens another place. */
  tone?: 'danger' | 'link';
  /** Drawn before the label. */
  icon?: ReactNode;
}

const toneClass = { danger: 'context-menu-danger', link: 'context-menu-fk' } as const;

export interface ContextMenuProps {
  x: number;
  y: number;
  items: MenuItem[];
  onClose: () => void;
  returnFocusTo?: HTMLElement | null;
  label?: string;
}

const edgeMargin = 4;

export function ContextMenu({ x, y, items, onClose, returnFocusTo, label }: ContextMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState({ left: x, top: y });

  const close = () => {
    onClose();
    if (returnFocusTo?.isConnected) returnFocusTo.focus();
  };
  const choose = (item: MenuItem) => {
    close();
    item.action?.();
  };

  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (!menu) return;
    const zoom = getZoomFactor();
    const innerHeight = window.innerHeight / zoom;
    const innerWidth = window.innerWidth / zoom;
    const top = y + menu.offsetHeight > innerHeight ? Math.max(edgeMargin, innerHeight - menu.offsetHeight) : y;
    const left = x + menu.offsetWidth > innerWidth ? Math.max(edgeMargin, innerWidth - menu.offsetWidth) : x;
    setPosition({ left, top });
  }, [x, y]);

  useEffect(() => {
    const menu = menuRef.current;
    if (menu) focusableMenuItems(menu)[0]?.focus();
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
    } else if (event.key === 'Tab') {
      event.preventDefault();
      close();
    } else {
      const active = document.activeElement as HTMLElement | null;
      const menu = active?.closest<HTMLElement>('[role="menu"]') ?? menuRef.current;
      if (menu) moveMenuFocus(event, menu);
    }
  };

  return createPortal(
    <>
      <div
        className="context-backdrop"
        onClick={close}
        onContextMenu={(event) => {
          event.preventDefault();
          close();
        }}
      />
      <div ref={menuRef} className="context-menu" role="menu" aria-label={label} style={{ left: position.left, top: position.top }} onKeyDown={onKeyDown}>
        <MenuEntries items={items} choose={choose} />
      </div>
    </>,
    document.body,
  );
}

function isSeparator(item: MenuItem): boolean {
  return item.separator === true || item.label === '---';
}

function MenuEntries({ items, choose }: { items: MenuItem[]; choose: (item: MenuItem) => void }) {
  const [openIndex, setOpenIndex] = useState<number | null>(null);
  return (
    <>
      {items.map((item, index) => {
        if (isSeparator(item)) return <div key={index} className="context-menu-separator" role="separator" />;
        if (item.children) {
          return (
            <Submenu
              key={index}
              item={item}
              open={openIndex === index}
              onOpen={() => setOpenIndex(index)}
              onDismiss={() => setOpenIndex((current) => (current === index ? null : current))}
              choose={choose}
            />
          );
        }
        return (
          <button key={index} type="button" role="menuitem" tabIndex={-1} className={item.tone ? toneClass[item.tone] : undefined} onClick={() => choose(item)}>
            {item.icon ? (
              <span className="context-menu-item-main">
                {item.icon}
                {item.label}
              </span>
            ) : (
              item.label
            )}
          </button>
        );
      })}
    </>
  );
}

interface SubmenuProps {
  item: MenuItem;
  open: boolean;
  onOpen: () => void;
  onDismiss: () => void;
  choose: (item: MenuItem) => void;
}

function Submenu({ item, open, onOpen, onDismiss, choose }: SubmenuProps) {
  const triggerRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  // Counts the requests to open: one made while the submenu is already open must still move the
  // focus into it, and the panel can take the focus only once it is rendered open.
  const [openRequests, setOpenRequests] = useState(0);

  useEffect(() => {
    const panel = panelRef.current;
    if (open && panel) focusableMenuItems(panel)[0]?.focus();
  }, [open, openRequests]);

  const openAndEnter = () => {
    onOpen();
    setOpenRequests((count) => count + 1);
  };

  // Escape and Left arrow inside this submenu close only it; the event stops here so the
  // enclosing menu does not close as well.
  const onPanelKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Escape' && event.key !== 'ArrowLeft') return;
    event.preventDefault();
    event.stopPropagation();
    onDismiss();
    triggerRef.current?.focus();
  };

  return (
    <div className="context-menu-submenu" onMouseLeave={onDismiss}>
      <button
        ref={triggerRef}
        type="button"
        role="menuitem"
        tabIndex={-1}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={openAndEnter}
        onKeyDown={(event) => {
          if (event.key === 'ArrowRight') {
            event.preventDefault();
            openAndEnter();
          }
        }}
      >
        <span>{item.label}</span>
        <ChevronRight size={12} aria-hidden="true" />
      </button>
      <div
        ref={panelRef}
        className={open ? 'context-submenu context-submenu--open' : 'context-submenu'}
        role="menu"
        aria-label={item.label}
        onKeyDown={onPanelKeyDown}
      >
        <MenuEntries items={item.children ?? []} choose={choose} />
      </div>
    </div>
  );
}
