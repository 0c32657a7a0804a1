// A component whose code lives in a chunk of its own, fetched when it first renders or when
// `preload` asks (the idle-time prefetch).
// Invariants: once the chunk is there, a new instance renders at once, in the same commit as
// whatever opened it; before that it waits behind a boundary of its own, showing its stand-in (or
// nothing) in its place for a moment and never hiding the views around it. An instance keeps the way
// it started, so the chunk's arrival never remounts it.
import { lazy, Suspense, useState, type ComponentProps, type ComponentType } from 'react';

export type LazyComponent<Props> = ComponentType<Props> & { preload: () => Promise<unknown> };

/**
 * The component that `pick` takes from the chunk that `load` imports, with the same props; until the
 * chunk is there, `StandIn` renders with those props in its place.
 */
export function lazyComponent<Chunk, Component extends ComponentType<any>>(
  load: () => Promise<Chunk>,
  pick: (chunk: Chunk) => Component,
  StandIn?: ComponentType<ComponentProps<Component>>,
): LazyComponent<ComponentProps<Component>> {
  let loaded: Component | undefined;
  const preload = () =>
    load().then((chunk) => {
      loaded = pick(chunk);
      return loaded;
    });
  const Waiting = lazy(() => preload().then((component) => ({ default: component })));
  function Lazy(props: ComponentProps<Component>) {
    const [Loaded] = useState(() => loaded);
    if (Loaded) return <Loaded {...props} />;
    return (
      <Suspense fallback={StandIn ? <StandIn {...props} /> : null}>
        <Waiting {...props} />
      </Suspense>
    );
  }
  return Object.assign(Lazy, { preload });
}
