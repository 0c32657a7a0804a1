// The page's web storages, where the page may use them at all.

/** The storage, or null where it is disabled (reading the property itself throws there). */
export function pageStorage(name: 'sessionStorage' | 'localStorage'): Storage | null {
  try {
    return globalThis[name] ?? null;
  } catch {
    return null;
  }
}
