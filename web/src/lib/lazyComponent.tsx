// A component whose code lives in a chunk of its own, fetched when it first renders or when
// `preload` asks (the idle-time prefetch); or, for one the first screen shows, drawn by a stand-in
// until its chunk is there.
// Invariants: once the chunk is there, a new instance renders at once, in the same commit as
// whatever opened it; before that it waits behind a boundary of its own, showing nothing in its
// place for a moment and never hiding the views around it. An instance keeps the way it started,
// so the chunk's arrival never remounts it. A stand-in's instance asks for the chunk only after
// its first commit, so the first screen is laid out before any of that work.
import { lazy, Suspense, useEffect, useState, type ComponentProps, type ComponentType } from 'react';

export type LazyComponent<Props> = ComponentType<Props> & { preload: () => Promise<unknown> };

/** The component that `pick` takes from the chunk that `load` imports, with the same props. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- any component whatever its props, the constraint React's own ComponentProps has
export function lazyComponent<Chunk, Component extends ComponentType<any>>(
  load: () => Promise<Chunk>,
  pick: (chunk: Chunk) => Component,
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
      <Suspense fallback={null}>
        <Waiting {...props} />
      </Suspense>
    );
  }
  return Object.assign(Lazy, { preload });
}

/**
 * The component that `pick` takes from the chunk that `load` imports, with the same props; until the
 * chunk is there, `StandIn` renders with those props in its place.
 */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- the same constraint as lazyComponent's
export function standInComponent<Chunk, Component extends ComponentType<any>>(
  load: () => Promise<Chunk>,
  pick: (chunk: Chunk) => Component,
  StandIn: ComponentType<ComponentProps<Component>>,
): ComponentType<ComponentProps<Component>> {
  let loaded: Component | undefined;
  return function WithStandIn(props: ComponentProps<Component>) {
    const [Loaded, setLoaded] = useState(() => loaded);
    useEffect(() => {
      if (Loaded) return;
      let mounted = true;
      void load().then((chunk) => {
        loaded = pick(chunk);
        if (mounted) setLoaded(() => loaded);
      });
      return () => {
        mounted = false;
      };
    }, [Loaded]);
    return Loaded ? <Loaded {...props} /> : <StandIn {...props} />;
  };
}
