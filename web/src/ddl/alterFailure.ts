// Reads the error of a failed alter: the backend opens the text of a partly applied one with a fixed
// line, "alter_partially_applied:" and {"applied":N}, before the prose the user reads.
// Invariant: never throws; a text without a well-formed opening line counts nothing as applied and
// is shown whole.

export interface AlterFailure {
  /** How many of the sent operations, from the first, stayed applied. */
  applied: number;
  /** The text the user is shown: the prose after the opening line. */
  message: string;
}

const partiallyAppliedPrefix = 'alter_partially_applied:';

export function readAlterFailure(text: string): AlterFailure {
  const whole: AlterFailure = { applied: 0, message: text };
  const lineEnd = text.indexOf('\n');
  if (!text.startsWith(partiallyAppliedPrefix) || lineEnd < 0) return whole;
  let record: unknown;
  try {
    record = JSON.parse(text.slice(partiallyAppliedPrefix.length, lineEnd));
  } catch {
    return whole;
  }
  const applied = typeof record === 'object' && record !== null ? (record as { applied?: unknown }).applied : undefined;
  if (typeof applied !== 'number' || !Number.isSafeInteger(applied) || applied < 1) return whole;
  return { applied, message: text.slice(lineEnd + 1) };
}
