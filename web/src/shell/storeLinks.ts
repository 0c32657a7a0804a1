// The links between the page's stores that cross folders: a store of lib/ knows no feature folder,
// so what a feature's store keeps per connection is tied to the connection store from here.
// Invariant: linked once, at start-up, before anything can act on a store.
import { alterDraftStore } from '../ddl/alterDraftStore';
import { onConnectionRemoved } from '../lib/connectionStore';

export function linkStores(): void {
  // A removed connection's unsaved alter-table drafts go with it.
  onConnectionRemoved((remaining) => alterDraftStore.getState().pruneStaleConnections(remaining));
}
