// The status bar's pop-up menus: `PopoverMenu`, a keyboard-driven menu that opens above its button,
// and `PopoverButton`, the button and its positioning frame, which a press outside closes.
// Invariant: the open flag lives with the caller (the root); these components only ask to change it,
// and every way of closing from the keyboard leaves the focus on a sensible element.
import { useEffect, useRef, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { focusableMenuItems, moveMenuFocus } from '../components/menuFocus';
import './PopoverMenu.css';

export interface PopoverMenuProps {
  label: string;
  className?: string;
  triggerRef: RefObject<HTMLButtonElement | null>;
  onClose: () => void;
  children: ReactNode;
}

export function PopoverMenu({ label, className = 'theme-picker-popover', triggerRef, onClose, children }: PopoverMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const menu = menuRef.current;
    if (!menu) return;
    const items = focusableMenuItems(menu);
    const checked = items.find((item) => item.getAttribute('aria-checked') === 'true');
    (checked ?? items[0])?.focus();
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
      triggerRef.current?.focus();
    } else if (event.key === 'Tab') {
      onClose();
    } else if (menuRef.current) {
      moveMenuFocus(event, menuRef.current);
    }
  };

  return (
    <div ref={menuRef} role="menu" aria-label={label} className={className} onKeyDown={onKeyDown}>
      {children}
    </div>
  );
}

export interface PopoverButtonProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  buttonRef: RefObject<HTMLButtonElement>;
  /** The button's tooltip and accessible label. */
  title: string;
  label: string;
  icon: ReactNode;
  menuLabel: string;
  /** The menu's contents, rendered while open. */
  children: ReactNode;
}

export function PopoverButton(props: PopoverButtonProps) {
  const { open, onOpenChange, buttonRef, title, label, icon, menuLabel, children } = props;
  const wrapperRef = useRef<HTMLDivElement>(null);
  const latestOnOpenChange = useRef(onOpenChange);
  latestOnOpenChange.current = onOpenChange;

  useEffect(() => {
    if (!open) return undefined;
    const onPress = (event: MouseEvent) => {
      if (!wrapperRef.current?.contains(event.target as Node)) latestOnOpenChange.current(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open]);

  return (
    <div ref={wrapperRef} className="theme-picker-wrapper">
      <button
        ref={buttonRef}
        type="button"
        className="btn-icon"
        title={title}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => onOpenChange(!open)}
      >
        {icon}
      </button>
      {open && (
        <PopoverMenu label={menuLabel} triggerRef={buttonRef} onClose={() => onOpenChange(false)}>
          {children}
        </PopoverMenu>
      )}
    </div>
  );
}
