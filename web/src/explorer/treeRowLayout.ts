// The indentation every explorer row shares, so nested rows of any kind line up.
// Invariant: depth 0 is a connection's row; each level adds the same step.

const indentStepPx = 12;
const indentBasePx = 6;

export function rowIndent(depth: number): number {
  return depth * indentStepPx + indentBasePx;
}
