// Reading the copy's success answer: the backend answers a copy whose restore pg_restore finished
// only by ignoring errors as a success too, though the target may be left half replaced.

const ignoredErrorsAnswer = /^Dumped '[\s\S]*' and restored to '[\s\S]*', but pg_restore ignored \d+ error\(s\) — check the logs$/;

/** Whether the copy's answer says pg_restore ignored errors (the target may hold old and new data). */
export function copyIgnoredErrors(answer: string): boolean {
  return ignoredErrorsAnswer.test(answer);
}
