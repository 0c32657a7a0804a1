// The page-wide list of open dialogs, which decides the one dialog that owns keys and focus.
// Invariant: every dialog adds exactly one entry while mounted and removes it when it unmounts.

interface OpenModal {
  token: string;
  depth: number;
  sequence: number;
}

const openModals: OpenModal[] = [];
let nextSequence = 0;
let nextToken = 0;

export function newModalToken(): string {
  nextToken += 1;
  return `modal-${nextToken}`;
}

export function registerModal(token: string, depth: number): () => void {
  nextSequence += 1;
  const entry = { token, depth, sequence: nextSequence };
  openModals.push(entry);
  return () => {
    const index = openModals.indexOf(entry);
    if (index >= 0) openModals.splice(index, 1);
  };
}

function topModal(): OpenModal | undefined {
  return openModals.reduce<OpenModal | undefined>((top, entry) => {
    if (!top || entry.depth > top.depth) return entry;
    if (entry.depth === top.depth && entry.sequence > top.sequence) return entry;
    return top;
  }, undefined);
}

export function isTopModal(token: string): boolean {
  return topModal()?.token === token;
}

export function hasDeeperModal(depth: number): boolean {
  return openModals.some((entry) => entry.depth > depth);
}
