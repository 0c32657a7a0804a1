// Whether the view reading it belongs to the tab now shown. Views pause their polling while false.
// Invariant: true wherever no tab provides a value, so a view used outside a tab behaves as shown.
import { createContext, useContext } from 'react';

export const ActiveTabContext = createContext(true);

export function useIsActiveTab(): boolean {
  return useContext(ActiveTabContext);
}
