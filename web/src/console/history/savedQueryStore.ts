// The backend's saved-query store as the page reaches it, through the command client.
// Invariant: answers and error texts pass through unchanged.
import { api } from '../../lib/api';
import type { SavedQueryStore } from './savedQueries';

export const savedQueryStore: SavedQueryStore = {
  load: () => api.loadSavedQueries(),
  save: (query) => api.saveQuery(query),
  remove: (id) => api.deleteSavedQuery(id),
};
