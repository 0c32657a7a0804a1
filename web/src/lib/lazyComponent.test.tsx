// @vitest-environment jsdom
// A lazily loaded component: cold, it appears once its chunk is there and keeps its state through
// that arrival; preloaded, it renders in the very commit that asks for it. One with a stand-in shows
// the stand-in, asks for its chunk only once that is on screen, and then takes its place.
import { cleanup, render, screen } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { lazyComponent, standInComponent } from './lazyComponent';

const mounts = { count: 0 };

function Counter({ label }: { label: string }) {
  const [clicks, setClicks] = useState(0);
  useEffect(() => {
    mounts.count += 1;
  }, []);
  return (
    <button type="button" onClick={() => setClicks(clicks + 1)}>
      {label} {clicks}
    </button>
  );
}

/** A chunk that arrives only when `arrive` is called, and how often it was imported. */
function heldChunk() {
  let arrive = () => {};
  const imports = { count: 0 };
  const arrived = new Promise<void>((resolve) => (arrive = resolve));
  const load = () => {
    imports.count += 1;
    return arrived.then(() => ({ Counter }));
  };
  return { load, arrive, imports };
}

afterEach(() => {
  cleanup();
  mounts.count = 0;
});

describe('lazyComponent', () => {
  it('shows nothing while the chunk is cold, then the component, mounted once, with the latest props', async () => {
    const chunk = heldChunk();
    const Lazy = lazyComponent(chunk.load, (loaded) => loaded.Counter);
    const { rerender } = render(
      <>
        <span>beside</span>
        <Lazy label="first" />
      </>,
    );
    expect(screen.getByText('beside')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    chunk.arrive();
    (await screen.findByRole('button', { name: 'first 0' })).click();
    expect(await screen.findByRole('button', { name: 'first 1' })).toBeTruthy();
    rerender(
      <>
        <span>beside</span>
        <Lazy label="second" />
      </>,
    );
    expect(screen.getByRole('button', { name: 'second 1' })).toBeTruthy();
    expect(mounts.count).toBe(1);
    expect(chunk.imports.count).toBe(1);
  });

  it('renders at once, in the same commit, once preloaded', async () => {
    const chunk = heldChunk();
    const Lazy = lazyComponent(chunk.load, (loaded) => loaded.Counter);
    chunk.arrive();
    await Lazy.preload();
    render(<Lazy label="ready" />);
    expect(screen.getByRole('button', { name: 'ready 0' })).toBeTruthy();
    expect(mounts.count).toBe(1);
  });
});

describe('standInComponent', () => {
  it('shows the stand-in with the same props, asks for the chunk after that commit, then shows the component', async () => {
    const chunk = heldChunk();
    const seenAtFirstRender: number[] = [];
    const StandIn = ({ label }: { label: string }) => {
      seenAtFirstRender.push(chunk.imports.count);
      return <span>waiting for {label}</span>;
    };
    const WithStandIn = standInComponent(chunk.load, (loaded) => loaded.Counter, StandIn);
    const { rerender } = render(<WithStandIn label="first" />);
    expect(screen.getByText('waiting for first')).toBeTruthy();
    expect(seenAtFirstRender[0]).toBe(0);
    expect(chunk.imports.count).toBe(1);
    chunk.arrive();
    (await screen.findByRole('button', { name: 'first 0' })).click();
    expect(await screen.findByRole('button', { name: 'first 1' })).toBeTruthy();
    expect(screen.queryByText('waiting for first')).toBeNull();
    rerender(<WithStandIn label="second" />);
    expect(screen.getByRole('button', { name: 'second 1' })).toBeTruthy();
    expect(mounts.count).toBe(1);
  });

  it('renders the component at once in an instance mounted after the chunk came', async () => {
    const chunk = heldChunk();
    const WithStandIn = standInComponent(
      chunk.load,
      (loaded) => loaded.Counter,
      () => <span>waiting</span>,
    );
    chunk.arrive();
    const first = render(<WithStandIn label="one" />);
    await screen.findByRole('button', { name: 'one 0' });
    first.unmount();
    render(<WithStandIn label="two" />);
    expect(screen.getByRole('button', { name: 'two 0' })).toBeTruthy();
    expect(screen.queryByText('waiting')).toBeNull();
    expect(chunk.imports.count).toBe(1);
  });
});
