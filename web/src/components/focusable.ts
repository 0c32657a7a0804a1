// Which elements can take the keyboard focus, as the dialog focus trap and first-focus rules see them.
// Invariant: an element counts only when it is in the tab order, visible and outside inert subtrees.

const candidates = [
  'a[href]',
  'button:not([disabled])',
  'input:not([type="hidden"]):not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable]:not([contenteditable="false"])',
].join(',');

function isVisible(element: HTMLElement): boolean {
  if (typeof element.checkVisibility === 'function') {
    return element.checkVisibility({ visibilityProperty: true });
  }
  if (getComputedStyle(element).visibility === 'hidden') return false;
  for (let node: HTMLElement | null = element; node; node = node.parentElement) {
    if (getComputedStyle(node).display === 'none') return false;
  }
  return true;
}

export function focusableElements(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(candidates)).filter(
    (element) => element.tabIndex >= 0 && !element.closest('[inert]') && isVisible(element),
  );
}

function isTextLike(element: HTMLElement): boolean {
  if (element instanceof HTMLInputElement) {
    return element.type !== 'checkbox' && element.type !== 'radio' && !element.readOnly;
  }
  return element instanceof HTMLSelectElement || element instanceof HTMLTextAreaElement;
}

/** The element a dialog focuses when it opens and its owner named none. */
export function initialFocusTarget(dialog: HTMLElement): HTMLElement {
  const marked = dialog.querySelector<HTMLElement>('[data-autofocus]');
  if (marked && isVisible(marked)) return marked;
  const focusable = focusableElements(dialog);
  return (
    focusable.find(isTextLike) ??
    focusable.find((element) => element.classList.contains('btn-primary')) ??
    focusable.find((element) => !element.closest('.dialog-header, [data-dialog-close]')) ??
    dialog
  );
}
