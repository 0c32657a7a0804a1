// The saved theme and zoom in the built page: what the root element and the body carry after start,
// the zoom keys and wheel against the browser's own zoom, and the compensated body's size.
import { describe, expect, it } from 'vitest';
import { useBrowserSuite } from './harness';
import { openWithStorage } from './pageStorage';

const world = useBrowserSuite({ width: 1000, height: 700 });

async function start(stored: Record<string, string>) {
  await openWithStorage(world.page, '/', stored);
  await world.page.waitForSelector('.app-root', { state: 'attached' });
}

const rootLook = () =>
  world.page.evaluate(() => {
    const root = document.documentElement;
    const computed = getComputedStyle(root);
    return {
      dataTheme: root.dataset.theme,
      colorScheme: computed.colorScheme,
      bgPrimary: computed.getPropertyValue('--bg-primary').trim(),
      accent: computed.getPropertyValue('--accent').trim(),
      border: computed.getPropertyValue('--border').trim(),
      stored: localStorage.getItem('morvex-theme'),
    };
  });

describe('theme at start', () => {
  it.each([
    [undefined, 'dark', '#1e1e22', '#6398ff', 'rgba(255, 255, 255, 0.12)', 'dark'],
    ['dracula', 'dark', '#282a36', '#bd93f9', 'rgba(255, 255, 255, 0.12)', 'dracula'],
    ['solarized-dark', 'dark', '#002b36', '#429ad8', 'rgba(255, 255, 255, 0.12)', 'solarized-dark'],
    ['light', 'light', '#ffffff', '#2c62b9', 'rgba(0, 0, 0, 0.12)', 'light'],
    ['github-light', 'light', '#ffffff', '#0860c6', 'rgba(0, 0, 0, 0.13)', 'github-light'],
    ['solarized-light', 'light', '#fdf6e3', '#1b6193', 'rgba(0, 0, 0, 0.12)', 'solarized-light'],
    ['no-such-theme', 'dark', '#1e1e22', '#6398ff', 'rgba(255, 255, 255, 0.12)', 'no-such-theme'],
  ])('stored %j: data-theme and color-scheme %s, background %s, accent %s', async (...row) => {
    const [stored, group, bgPrimary, accent, border, kept] = row;
    await start(stored === undefined ? {} : { 'morvex-theme': stored });
    expect(await rootLook()).toEqual({ dataTheme: group, colorScheme: group, bgPrimary, accent, border, stored: kept });
    // Native controls follow the scheme too (their own colours, scroll bars, pickers).
    const controlScheme = await world.page.evaluate(() => getComputedStyle(document.body.appendChild(document.createElement('input'))).colorScheme);
    expect(controlScheme).toBe(group);
  });

  // The start-up style must give way to the theme once it is applied, wherever no view paints.
  it.each([
    ['dracula', 'rgb(40, 42, 54)'],
    ['solarized-light', 'rgb(253, 246, 227)'],
  ])('once started, %s shows its own background behind the views', async (stored, background) => {
    await start({ 'morvex-theme': stored });
    const painted = await world.page.evaluate(() =>
      [document.documentElement, document.body, document.getElementById('root')!].map((element) => getComputedStyle(element).backgroundColor),
    );
    expect(painted).toEqual([background, background, background]);
  });

  it.each([
    ['solarized-light', 'light', 'js|css', 'rgb(255, 255, 255)'],
    ['nord', 'dark', 'js|css', 'rgb(30, 30, 34)'],
    ['solarized-light', 'light', 'js', 'rgb(255, 255, 255)'],
    ['nord', 'dark', 'js', 'rgb(30, 30, 34)'],
  ])('before any module runs, stored %s paints the %s first frame (%s held back)', async (...row) => {
    const [stored, dataTheme, heldBack, background] = row;
    await world.page.route(new RegExp(`/assets/.*\\.(${heldBack})$`), (route) => route.abort());
    await openWithStorage(world.page, '/', { 'morvex-theme': stored });
    const first = await world.page.evaluate(() => ({
      dataTheme: document.documentElement.dataset.theme,
      background: getComputedStyle(document.body).backgroundColor,
      mounted: document.querySelector('.app-root') !== null,
    }));
    expect(first).toEqual({ dataTheme, background, mounted: false });
  });
});

const zoomState = () =>
  world.page.evaluate(() => ({
    zoom: document.body.style.getPropertyValue('zoom'),
    appZoom: document.body.style.getPropertyValue('--app-zoom'),
    scale: (document.querySelector('.app-root') as HTMLElement & { currentCSSZoom: number }).currentCSSZoom,
    stored: localStorage.getItem('morvex-zoom'),
    // The browser's own zoom would change both of these.
    devicePixelRatio: window.devicePixelRatio,
    viewportScale: window.visualViewport?.scale,
  }));

describe('zoom', () => {
  it.each([
    [{}, '110%', 1.1, null],
    [{ 'morvex-zoom': '135' }, '135%', 1.35, '135'],
    [{ 'morvex-zoom': '50' }, '50%', 0.5, '50'],
  ])('stored %o starts at %s on a compensated body', async (stored, zoom, scale, kept) => {
    await start(stored);
    const state = await zoomState();
    expect(state).toMatchObject({ zoom, appZoom: String(scale), stored: kept });
    expect(state.scale).toBeCloseTo(scale, 5);
    expect(await world.page.evaluate(() => document.body.classList.contains('zoom-compensated'))).toBe(true);
    expect(await world.page.locator('.zoom-indicator').count()).toBe(0);
  });

  it.each([
    ['100', ['Control+Equal'], '110'],
    ['100', ['Control+Shift+Equal'], '110'],
    ['100', ['Control+NumpadAdd'], '110'],
    ['100', ['Control+Minus', 'Control+Minus'], '80'],
    ['190', ['Control+Equal', 'Control+Equal', 'Control+Equal'], '200'],
    ['60', ['Control+Minus', 'Control+Minus'], '50'],
    ['170', ['Control+Digit0'], '110'],
    ['100', ['Alt+Equal', 'Meta+Equal', 'Equal'], '100'],
  ])('from %s%%, %j ends at %s%%, stored, the browser zoom untouched', async (from, keys, expected) => {
    await start({ 'morvex-zoom': from });
    for (const key of keys) await world.page.keyboard.press(key);
    await expect.poll(zoomState).toMatchObject({ zoom: `${expected}%`, stored: expected, devicePixelRatio: 1, viewportScale: 1 });
  });

  it('zooms with Ctrl+wheel instead of the browser, and scrolls without Ctrl', async () => {
    await start({ 'morvex-zoom': '100' });
    await world.page.evaluate(() => {
      // Records, after every other handler, whether the page kept the wheel from the browser.
      const seen: boolean[] = [];
      (window as unknown as { wheels: boolean[] }).wheels = seen;
      window.addEventListener('wheel', (event) => seen.push(event.defaultPrevented), { passive: false });
    });
    const wheels = () => world.page.evaluate(() => (window as unknown as { wheels: boolean[] }).wheels);
    await world.page.mouse.move(500, 350);
    await world.page.keyboard.down('Control');
    await world.page.mouse.wheel(0, 120);
    await expect.poll(zoomState).toMatchObject({ zoom: '90%', stored: '90' });
    await world.page.mouse.wheel(0, -120);
    await world.page.mouse.wheel(0, -120);
    await expect.poll(zoomState).toMatchObject({ zoom: '110%', stored: '110' });
    await world.page.keyboard.up('Control');
    await world.page.mouse.wheel(0, 120);
    await expect.poll(wheels).toEqual([true, true, true, false]);
    expect(await zoomState()).toMatchObject({ zoom: '110%', devicePixelRatio: 1, viewportScale: 1 });
  });

  it('shows the indicator on a change and resets to the default from it', async () => {
    // The page's clock stands still until the click, so a slow machine cannot hide the indicator first.
    await world.page.clock.install();
    await start({ 'morvex-zoom': '150' });
    await world.page.clock.pauseAt(Date.now() + 60_000);
    await world.page.keyboard.press('Control+Equal');
    await world.page.getByRole('button', { name: 'Zoom 160%. Reset zoom' }).click();
    await expect.poll(zoomState).toMatchObject({ zoom: '110%', stored: '110' });
    await world.page.clock.runFor(5_000);
    await world.page.locator('.zoom-indicator').waitFor({ state: 'detached' });
  });

  const fillsWindow = async (zoom: string) => {
    await start({ 'morvex-zoom': zoom });
    const boxes = await world.page.evaluate(() => {
      const box = (element: Element) => {
        const rect = element.getBoundingClientRect();
        return [rect.left, rect.top, rect.width, rect.height].map(Math.round);
      };
      return { body: box(document.body), root: box(document.querySelector('.app-root')!) };
    });
    expect(boxes).toEqual({ body: [0, 0, 1000, 700], root: [0, 0, 1000, 700] });
  };
  const fillsTitle = 'at %s%% the compensated body and the root view fill the window exactly';
  it.each(['100', '110', '150', '200'])(fillsTitle, fillsWindow);
  it.each(['50', '80'])(fillsTitle, fillsWindow);

  it.each(['50', '110', '200'])('at %s%% half of --vw and --vh is half of the window', async (zoom) => {
    await start({ 'morvex-zoom': zoom });
    const half = await world.page.evaluate(() => {
      const panel = document.body.appendChild(document.createElement('div'));
      panel.style.cssText = 'position: fixed; width: calc(50 * var(--vw)); height: calc(50 * var(--vh))';
      const rect = panel.getBoundingClientRect();
      return [rect.width, rect.height].map(Math.round);
    });
    expect(half).toEqual([500, 350]);
  });
});
