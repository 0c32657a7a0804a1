// @vitest-environment jsdom
// A lazily loaded component: cold, it appears once its chunk is there (its stand-in, if it has one,
// until then) and keeps its state through that arrival; preloaded, it renders in the very commit
// that asks for it.
import { cleanup, render, screen } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { lazyComponent } from './lazyComponent';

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

  it('shows its stand-in with the same props while the chunk is cold, then the component in its place', async () => {
    const chunk = heldChunk();
    const Lazy = lazyComponent(chunk.load, (loaded) => loaded.Counter, ({ label }) => <span>waiting for {label}</span>);
    render(<Lazy label="first" />);
    expect(screen.getByText('waiting for first')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    chunk.arrive();
    expect(await screen.findByRole('button', { name: 'first 0' })).toBeTruthy();
    expect(screen.queryByText('waiting for first')).toBeNull();
    expect(mounts.count).toBe(1);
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
