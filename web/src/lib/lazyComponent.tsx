// A component whose code lives in a chunk of its own, fetched when it first renders (or earlier, by
// the idle-time prefetch).
// Invariant: each one waits behind a boundary of its own, so a cold chunk shows nothing in its place
// for a moment and never hides the views around it.
import { lazy, Suspense, type ComponentProps, type ComponentType } from 'react';

/** The component that `pick` takes from the chunk that `load` imports, with the same props. */
export function lazyComponent<Chunk, Component extends ComponentType<any>>(
  load: () => Promise<Chunk>,
  pick: (chunk: Chunk) => Component,
): ComponentType<ComponentProps<Component>> {
  const Loaded = lazy(() => load().then((chunk) => ({ default: pick(chunk) })));
  function LazyComponent(props: ComponentProps<Component>) {
    return (
      <Suspense fallback={null}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  return LazyComponent;
}
