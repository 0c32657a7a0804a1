// Long work of the import dialog done in slices, with the page given its turn between them, so that
// a large file never holds the page in one long task.
// Invariant: a slice ends as soon as its steps have taken `sliceMs`; only one step longer than that
// makes a longer task.

export const sliceMs = 50;

/** Lets the page handle its input and draw a frame before the work goes on. */
export const givePageItsTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Runs `step(0)` … `step(count - 1)` in order, giving the page its turn between slices. */
export async function inSlices(count: number, step: (index: number) => void, turn: () => Promise<void> = givePageItsTurn): Promise<void> {
  let sliceEnds = performance.now() + sliceMs;
  for (let index = 0; index < count; index += 1) {
    step(index);
    if (performance.now() >= sliceEnds) {
      await turn();
      sliceEnds = performance.now() + sliceMs;
    }
  }
}
