// Arrow-key movement between the items of one menu, shared by context menus and status-bar popovers.
// Invariant: only the menu's own items count; items of nested submenus belong to their own menu.

const itemRoles = '[role="menuitem"], [role="menuitemradio"]';

export function focusableMenuItems(menu: HTMLElement): HTMLElement[] {
  return Array.from(menu.querySelectorAll<HTMLElement>(itemRoles)).filter(
    (item) => item.parentElement?.closest('[role="menu"]') === menu && !item.hasAttribute('disabled') && item.getAttribute('aria-disabled') !== 'true',
  );
}

/** Handles Up, Down, Home and End inside `menu`; answers whether the key was handled. */
export function moveMenuFocus(event: Pick<KeyboardEvent, 'key' | 'preventDefault' | 'stopPropagation'>, menu: HTMLElement): boolean {
  const items = focusableMenuItems(menu);
  if (items.length === 0) return false;
  const current = items.indexOf(document.activeElement as HTMLElement);
  let next: number;
  switch (event.key) {
    case 'ArrowDown':
      next = current < 0 ? 0 : (current + 1) % items.length;
      break;
    case 'ArrowUp':
      next = current < 0 ? items.length - 1 : (current - 1 + items.length) % items.length;
      break;
    case 'Home':
      next = 0;
      break;
    case 'End':
      next = items.length - 1;
      break;
    default:
      return false;
  }
  event.preventDefault();
  event.stopPropagation();
  items[next].focus();
  return true;
}
