// The modal frame every dialog of the page is built on: overlay, focus trap, Escape and focus return.
// Invariant: only the top dialog of the modal stack reacts to keys and focus; the others stay inert
// to both until the dialogs above them close.
import { createContext, useContext, useEffect, useRef, type FormEvent, type MouseEvent, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { focusableElements, initialFocusTarget } from './focusable';
import { hasDeeperModal, isTopModal, newModalToken, registerModal } from './modalStack';
import './Dialog.css';

const DialogDepthContext = createContext(0);

/** Elements outside the dialog that may hold the focus while it is open (drop-downs rendered into the body). */
const focusKeepers = '[data-modal-popover], .cs-dropdown, .context-menu';

export interface DialogProps {
  onClose: () => void;
  children: ReactNode;
  className?: string;
  overlayClassName?: string;
  labelledBy?: string;
  label?: string;
  describedBy?: string;
  role?: 'dialog' | 'alertdialog';
  busy?: boolean;
  closeOnEscape?: boolean;
  closeOnOverlayClick?: boolean;
  initialFocusRef?: RefObject<HTMLElement | null>;
  portal?: boolean;
  as?: 'div' | 'form';
  onSubmit?: (event: FormEvent<HTMLFormElement>) => void;
  testId?: string;
}

export function Dialog(props: DialogProps) {
  const {
    children,
    className = 'dialog',
    overlayClassName = 'dialog-overlay',
    labelledBy,
    label,
    describedBy,
    role = 'dialog',
    busy = false,
    portal = false,
    as = 'div',
    testId,
  } = props;
  const depth = useContext(DialogDepthContext) + 1;
  const tokenRef = useRef<string>();
  tokenRef.current ??= newModalToken();
  const token = tokenRef.current;
  const dialogRef = useRef<HTMLElement | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const pressStartedOnOverlay = useRef(false);

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return undefined;
    const focusedBefore = document.activeElement;
    const unregister = registerModal(token, depth);

    if (!hasDeeperModal(depth) && !dialog.contains(document.activeElement)) {
      const target = latest.current.initialFocusRef?.current ?? initialFocusTarget(dialog);
      target.focus({ preventScroll: true });
    }

    const onKeyDown = (event: KeyboardEvent) => {
      if (!isTopModal(token)) return;
      if (event.key === 'Escape') {
        if (event.defaultPrevented) return;
        event.preventDefault();
        event.stopPropagation();
        const { busy: isBusy = false, closeOnEscape = true, onClose } = latest.current;
        if (!isBusy && closeOnEscape) onClose();
      } else if (event.key === 'Tab') {
        trapTab(event, dialog);
      }
    };
    const onFocusIn = (event: FocusEvent) => {
      if (!isTopModal(token)) return;
      const target = event.target;
      if (!(target instanceof Element) || dialog.contains(target)) return;
      if (target.closest(focusKeepers)) return;
      dialog.focus({ preventScroll: true });
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('focusin', onFocusIn);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('focusin', onFocusIn);
      unregister();
      if (focusedBefore instanceof HTMLElement && focusedBefore !== document.body && focusedBefore.isConnected) {
        focusedBefore.focus({ preventScroll: true });
      }
    };
  }, [token, depth]);

  const onOverlayMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    pressStartedOnOverlay.current = event.target === event.currentTarget;
  };
  const onOverlayClick = (event: MouseEvent<HTMLDivElement>) => {
    const startedHere = pressStartedOnOverlay.current;
    pressStartedOnOverlay.current = false;
    if (!startedHere || event.target !== event.currentTarget) return;
    const { busy: isBusy = false, closeOnOverlayClick = true, onClose } = latest.current;
    if (!isBusy && closeOnOverlayClick) onClose();
  };

  const dialogAttributes = {
    className,
    role,
    'aria-modal': true,
    'aria-labelledby': labelledBy,
    'aria-label': labelledBy ? undefined : label,
    'aria-describedby': describedBy,
    'aria-busy': busy || undefined,
    'data-testid': testId,
    'data-modal-id': token,
    tabIndex: -1,
  };
  const frame =
    as === 'form' ? (
      <form
        {...dialogAttributes}
        ref={(element) => {
          dialogRef.current = element;
        }}
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          latest.current.onSubmit?.(event);
        }}
      >
        {children}
      </form>
    ) : (
      <div
        {...dialogAttributes}
        ref={(element) => {
          dialogRef.current = element;
        }}
      >
        {children}
      </div>
    );

  const overlay = (
    <DialogDepthContext.Provider value={depth}>
      <div className={overlayClassName} onMouseDown={onOverlayMouseDown} onClick={onOverlayClick}>
        {frame}
      </div>
    </DialogDepthContext.Provider>
  );
  return portal ? createPortal(overlay, document.body) : overlay;
}

function trapTab(event: KeyboardEvent, dialog: HTMLElement) {
  const focusable = focusableElements(dialog);
  if (focusable.length === 0) {
    event.preventDefault();
    dialog.focus({ preventScroll: true });
    return;
  }
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  const active = document.activeElement;
  const outside = !dialog.contains(active);
  if (event.shiftKey) {
    if (active === first || active === dialog || outside) {
      event.preventDefault();
      last.focus();
    }
  } else if (active === last || outside) {
    event.preventDefault();
    first.focus();
  }
}
