// The application root in the built page: the window shown once laid out, the title bar's window
// controls and drag region against the host's recorded shell calls, the sidebar's width under drags
// and window resizes, the welcome screen, the saved connections loaded at start, and the look of the
// connection dialog's labels.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { useBrowserSuite } from './harness';
import { openWithStorage } from './pageStorage';

const world = useBrowserSuite({ width: 1000, height: 700 });

// At 100 % the page's pixels are the window's, so drag positions and widths compare directly.
async function start(stored: Record<string, string> = {}) {
  await openWithStorage(world.page, '/', { 'morvex-zoom': '100', ...stored });
  await world.page.waitForSelector('.app-layout');
}

// The window calls of the page's latest load (a load starts with its show), leaving out the questions.
async function windowActions() {
  const operations = (await world.suite.shellCalls()).map((call) => call.operation);
  return operations.slice(operations.lastIndexOf('window.show')).filter((operation) => operation !== 'window.isMaximized');
}

describe('start-up', () => {
  it('shows the window exactly once, with the layout already in place', async () => {
    await world.page.goto('/');
    await expect.poll(windowActions).toContain('window.show');
    await world.page.setViewportSize({ width: 900, height: 600 });
    await world.page.getByRole('button', { name: 'New Connection', exact: true }).click();
    const shows = (await world.suite.shellCalls()).filter((call) => call.operation === 'window.show');
    expect(shows).toEqual([{ operation: 'window.show', args: { laidOut: true } }]);
  });

  it('loads the saved connections from the suite home, and a reset leaves none', async () => {
    const saved = {
      id: 'c-start',
      name: 'Local file',
      db_type: 'sqlite',
      host: '',
      port: 0,
      user: '',
      password: '',
      database: '/tmp/none.db',
      color: '#89b4fa',
      ssl: false,
    };
    await world.suite.invoke('save_connection', { config: saved });
    expect(existsSync(join(world.suite.home, '.morvex', 'connections.json'))).toBe(true);
    const loadedNames = () => world.page.evaluate(() => window.__morvexStores!.connectionStore.getState().connections.map((connection) => connection.name));
    await start();
    await expect.poll(loadedNames).toEqual(['Local file']);

    await world.suite.reset();
    await world.page.reload();
    await world.page.waitForSelector('.app-layout');
    await expect.poll(() => world.page.evaluate(() => window.__morvexStores!.connectionStore.getState().connectionsLoaded)).toBe(true);
    expect(await loadedNames()).toEqual([]);
  });
});

describe('the explorer before its code is there', () => {
  it('keeps a New Folder click on its stand-in and opens the new folder row when the explorer arrives', async () => {
    const page = world.page;
    const explorerChunk = /\/ExplorerSidebar-[^/]*\.js$/;
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    // The new folder row stands above the saved connections, so there is one.
    const saved = {
      id: 'c-early',
      name: 'Early file',
      db_type: 'sqlite',
      host: '',
      port: 0,
      user: '',
      password: '',
      database: '/tmp/none.db',
      color: '#89b4fa',
      ssl: false,
    };
    await world.suite.invoke('save_connection', { config: saved });
    await start();
    await page.route(explorerChunk, async (route) => {
      await held;
      await route.continue();
    });
    try {
      // The page's load waits for the held chunk, so the reload waits only for the document.
      await page.reload({ waitUntil: 'commit' });
      await page.waitForSelector('.app-layout');
      await page.getByRole('button', { name: 'New folder', exact: true }).click();
      expect(await page.locator('input.folder-name-input').count()).toBe(0);
      release();
      await page.locator('input.folder-name-input').waitFor();
    } finally {
      release();
      await page.unroute(explorerChunk);
      await world.suite.reset();
    }
  });
});

describe('title bar', () => {
  const maximizeButton = () => world.page.locator('.titlebar-btn-maximize');
  const maximizeLabel = () => maximizeButton().getAttribute('aria-label');

  it('minimizes, maximizes and restores, and closes through the shell', async () => {
    await start();
    await expect.poll(maximizeLabel).toBe('Maximize');
    await world.page.getByRole('button', { name: 'Minimize' }).click();
    await maximizeButton().click();
    await expect.poll(maximizeLabel).toBe('Restore');
    expect(await maximizeButton().getAttribute('title')).toBe('Restore');
    await maximizeButton().click();
    await expect.poll(maximizeLabel).toBe('Maximize');
    await world.page.getByRole('button', { name: 'Close' }).click();
    await expect.poll(windowActions).toEqual(['window.show', 'window.minimize', 'window.toggleMaximize', 'window.toggleMaximize', 'window.close']);
  });

  it('follows a maximize by other means once the window reports a resize', async () => {
    await start();
    await expect.poll(maximizeLabel).toBe('Maximize');
    // The shell's own toggle, not the bar's: only the resize that follows tells the bar.
    await world.page.evaluate(() => window.__MORVEX_SHELL__!.window.toggleMaximize());
    await world.page.setViewportSize({ width: 1100, height: 700 });
    await expect.poll(maximizeLabel).toBe('Restore');
  });

  it('moves the window from a press on the bar or its title, maximizes on a double press, not from the buttons', async () => {
    await start();
    await expect.poll(windowActions).toEqual(['window.show']);
    // The title lets presses through to the bar, so the press is aimed by position.
    const title = (await world.page.locator('.titlebar-title').boundingBox())!;
    const bar = (await world.page.locator('.titlebar').boundingBox())!;
    const expected = ['window.show'];
    // Each gesture's calls are separate requests, so the next gesture waits until they are recorded.
    const gesture = async (act: () => Promise<void>, call: string) => {
      await act();
      expected.push(call);
      await expect.poll(windowActions).toEqual(expected);
    };
    await gesture(() => world.page.mouse.click(title.x + title.width / 2, title.y + title.height / 2), 'window.startDragging');
    await gesture(() => world.page.mouse.click(bar.x + bar.width / 2, bar.y + bar.height / 2), 'window.startDragging');
    await gesture(() => world.page.getByRole('button', { name: 'Minimize' }).click(), 'window.minimize');
    // A double press is a press (a drag) and the double click (maximize), sent as two requests.
    await world.page.mouse.dblclick(bar.x + bar.width / 2, bar.y + bar.height / 2);
    await expect.poll(async () => (await windowActions()).slice(expected.length).sort()).toEqual(['window.startDragging', 'window.toggleMaximize']);
    await expect.poll(maximizeLabel).toBe('Restore');
  });

  it.each(['dark', 'light'])('the close button hovers white on red in the %s theme', async (theme) => {
    await start({ 'morvex-theme': theme });
    const close = world.page.getByRole('button', { name: 'Close' });
    await close.hover();
    await expect
      .poll(() => close.evaluate((button) => [getComputedStyle(button).backgroundColor, getComputedStyle(button).color]))
      .toEqual(['rgb(232, 17, 35)', 'rgb(255, 255, 255)']);
  });
});

describe('sidebar', () => {
  const sidebarWidth = () => world.page.evaluate(() => Math.round(document.querySelector('.sidebar')!.getBoundingClientRect().width));
  const storedWidth = () => world.page.evaluate(() => localStorage.getItem('morvex-sidebar-width'));

  async function dragHandleTo(x: number) {
    const handle = (await world.page.locator('.sidebar-resize-handle').boundingBox())!;
    const y = handle.y + handle.height / 2;
    await world.page.mouse.move(handle.x + handle.width / 2, y);
    await world.page.mouse.down();
    await world.page.mouse.move(x, y, { steps: 4 });
    await world.page.mouse.up();
  }

  it('is 270 pixels wide with nothing stored, and a stored width is used as stored', async () => {
    await start();
    expect([await sidebarWidth(), await storedWidth()]).toEqual([270, null]);
    await start({ 'morvex-sidebar-width': '150' });
    expect([await sidebarWidth(), await storedWidth()]).toEqual([150, '150']);
  });

  // The handle's centre is where the window shows it; at 150 % a page pixel is 1.5 of the window's.
  const handleCentre = async () => {
    const handle = (await world.page.locator('.sidebar-resize-handle').boundingBox())!;
    return Math.round(handle.x + handle.width / 2);
  };

  it.each([
    // zoom, window width, drag to x, width (page pixels), handle centre (window pixels)
    ['100', 1000, 50, 200, 200],
    ['100', 900, 800, 580, 580],
    ['100', 1000, 420, 420, 420],
    ['150', 1000, 450, 300, 450],
    ['150', 900, 800, 280, 420],
  ])('at %s%% in a window %i wide, a drag to x = %i gives %i, stored on release, the handle at %i', async (...row) => {
    const [zoom, windowWidth, x, width, centre] = row;
    await world.page.setViewportSize({ width: windowWidth, height: 700 });
    await start({ 'morvex-zoom': zoom });
    await dragHandleTo(x);
    expect([await storedWidth(), await handleCentre()]).toEqual([String(width), centre]);
    expect(await world.page.evaluate(() => (document.querySelector('.sidebar') as HTMLElement).style.width)).toBe(`${width}px`);
  });

  it('writes only the sidebar while dragging and commits once, on release', async () => {
    await start();
    const handle = (await world.page.locator('.sidebar-resize-handle').boundingBox())!;
    await world.page.mouse.move(handle.x + 2, 300);
    await world.page.mouse.down();
    await world.page.mouse.move(400, 300, { steps: 3 });
    const during = await world.page.evaluate(() => ({
      width: Math.round(document.querySelector('.sidebar')!.getBoundingClientRect().width),
      stored: localStorage.getItem('morvex-sidebar-width'),
      cursor: document.body.style.cursor,
      handleLit: document.querySelector('.sidebar-resize-handle')!.classList.contains('dragging'),
    }));
    expect(during).toEqual({ width: 400, stored: null, cursor: 'col-resize', handleLit: true });
    await world.page.mouse.up();
    const after = await world.page.evaluate(() => ({
      stored: localStorage.getItem('morvex-sidebar-width'),
      cursor: document.body.style.cursor,
      handleLit: document.querySelector('.sidebar-resize-handle')!.classList.contains('dragging'),
    }));
    expect(after).toEqual({ stored: '400', cursor: '', handleLit: false });
  });

  it('shrinks and stores when the window narrows, never grows back, and stays 200 below 520 pixels', async () => {
    await world.page.setViewportSize({ width: 1200, height: 700 });
    await start({ 'morvex-sidebar-width': '700' });
    expect(await sidebarWidth()).toBe(700);
    const steps: [number, number, string][] = [
      [900, 580, '580'],
      [1200, 580, '580'],
      [480, 200, '200'],
      [1000, 200, '200'],
    ];
    for (const [windowWidth, width, stored] of steps) {
      await world.page.setViewportSize({ width: windowWidth, height: 700 });
      await expect.poll(async () => [await sidebarWidth(), await storedWidth()]).toEqual([width, stored]);
    }
  });

  it('starts no wider than the window allows', async () => {
    await world.page.setViewportSize({ width: 500, height: 700 });
    await start();
    expect([await sidebarWidth(), await storedWidth()]).toEqual([200, '200']);
  });
});

describe('layout', () => {
  it('puts the title bar over the sidebar, the handle on its border and the main area beside it', async () => {
    await start();
    const boxes = await world.page.evaluate(() => {
      const box = (selector: string) => {
        const rect = document.querySelector(selector)!.getBoundingClientRect();
        return [rect.left, rect.top, rect.width, rect.height].map(Math.round);
      };
      return {
        titlebar: box('.titlebar'),
        sidebar: box('.sidebar'),
        handle: box('.sidebar-resize-handle'),
        main: box('.main-content'),
      };
    });
    expect(boxes).toEqual({
      titlebar: [0, 0, 1000, 36],
      sidebar: [0, 36, 270, 664],
      handle: [268, 36, 4, 664],
      main: [270, 36, 730, 664],
    });
  });
});

describe('welcome screen', () => {
  const welcome = () => world.page.locator('.main-content .empty-state');

  it('shows while no tab is open, and gives way to the tabs', async () => {
    await start();
    expect(await welcome().innerText()).toBe(
      'Welcome to Morvex\n\nConnect to a database and open a table or start a new query to get started.\n\nNew Connection',
    );
    expect(await world.page.getByRole('button', { name: 'New Connection', exact: true }).textContent()).toBe(' New Connection');

    await world.page.evaluate(() =>
      window.__morvexStores!.tabStore.getState().openTab({
        id: 'query:c1:main:1',
        type: 'query',
        title: 'Query - main',
        connectionId: 'c1',
        connectionColor: '#89b4fa',
        database: 'main',
        schema: '',
      }),
    );
    await world.page.locator('.main-content .tab-bar').waitFor();
    expect(await welcome().count()).toBe(0);

    await world.page.evaluate(() => window.__morvexStores!.tabStore.getState().closeAllTabs());
    await welcome().waitFor();
    expect(await world.page.locator('.tab-bar').count()).toBe(0);
  });
});

describe('open tabs under odd storage, closing menus and uneven drags', () => {
  const restorable = (id: string, title: string) => ({
    id,
    type: 'table',
    title,
    connectionId: 'c1',
    connectionColor: '#89b4fa',
    database: 'main',
    schema: 'main',
    table: id,
  });
  const openIds = () => world.page.evaluate(() => window.__morvexStores!.tabStore.getState().tabs.map((tab) => tab.id));

  it.each([
    ['a title that is an object', [restorable('a', 'A'), { ...restorable('b', 'B'), title: { text: 'B' } }], ['a']],
    ['a title that is a list of objects', [{ ...restorable('b', 'B'), title: [{}] }, restorable('a', 'A')], ['a']],
  ])('a session holding %s still lays out, shows the window and keeps the sound tabs', async (_label, tabs, kept) => {
    await world.page.goto('/');
    await world.page.evaluate((stored) => sessionStorage.setItem('morvex-open-tabs', stored), JSON.stringify({ tabs, activeTabId: 'a' }));
    await world.page.reload();
    // Before the page kept only sound records, one bad title left the window blank on every reload.
    await world.page.locator('.tab-bar').waitFor({ timeout: 5000 });
    expect(await openIds()).toEqual(kept);
    expect(await world.page.locator('.tab-title').allTextContents()).toEqual(['A']);
    const shows = (await world.suite.shellCalls()).filter((call) => call.operation === 'window.show');
    expect(shows.at(-1)).toEqual({ operation: 'window.show', args: { laidOut: true } });
  });

  it('a reload with open tabs draws the tab bar in the same frame as the rest of the layout', async () => {
    await world.page.goto('/');
    await world.page.evaluate(
      (stored) => sessionStorage.setItem('morvex-open-tabs', stored),
      JSON.stringify({ tabs: [restorable('a', 'A')], activeTabId: 'a' }),
    );
    // Notes, when the layout first appears, whether the tab bar came with it.
    await world.page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        if (!document.querySelector('.app-layout')) return;
        document.documentElement.dataset.tabBarAtLayout = String(document.querySelector('.tab-bar') !== null);
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    });
    await world.page.reload();
    await world.page.locator('.tab-bar').waitFor({ timeout: 5000 });
    expect(await world.page.evaluate(() => document.documentElement.dataset.tabBarAtLayout)).toBe('true');
  });

  it('the tab menu goes when its tab closes under it, so no close path acts on a closed tab', async () => {
    await start();
    await world.page.evaluate(
      (tabs) => {
        const store = window.__morvexStores!.tabStore;
        for (const tab of tabs) store.getState().openTab(tab);
        store.getState().setActiveTab('a');
        store.getState().setTabDirty('b', 'grid', true);
      },
      [restorable('a', 'A'), restorable('b', 'B')],
    );
    await world.page.locator('[data-tab-id="a"]').click({ button: 'right' });
    await world.page.getByRole('menu', { name: 'Tab actions' }).waitFor();
    await world.page.keyboard.press('Control+w');
    // Left open, its "Close Others" would ask to discard B's changes and then close nothing.
    await world.page.getByRole('menu', { name: 'Tab actions' }).waitFor({ state: 'detached', timeout: 5000 });
    expect(await openIds()).toEqual(['b']);
    expect(await world.page.getByRole('alertdialog').count()).toBe(0);
  });

  // A narrow tab dragged onto the near part of a wide one must not trade places with it on every
  // drag-over event: it moves once the pointer is where the moved tab will lie, and stays there.
  it.each(['100', '150'])('at %s%% a narrow tab dragged across a wide one moves once each way and never flickers', async (zoom) => {
    // Wide enough for all three tabs at either zoom, so the bar never scrolls under the pointer.
    await world.page.setViewportSize({ width: 1400, height: 700 });
    await openWithStorage(world.page, '/', { 'morvex-zoom': zoom });
    await world.page.waitForSelector('.app-layout');
    await world.page.evaluate(
      (tabs) => {
        const store = window.__morvexStores!.tabStore;
        for (const tab of tabs) store.getState().openTab(tab);
        store.getState().setActiveTab('narrow');
      },
      [restorable('narrow', 'N'), restorable('wide', 'A wide tab whose title runs past the widest a tab may be'), restorable('last', 'L')],
    );
    const box = async (id: string) => (await world.page.locator(`[data-tab-id="${id}"]`).boundingBox())!;
    const [narrow, wide] = [await box('narrow'), await box('wide')];
    expect(wide.width).toBeGreaterThan(narrow.width * 1.5);
    await world.page.evaluate(() => {
      const seen = { dragOvers: 0, orders: [] as string[] };
      (window as unknown as { dragSeen: typeof seen }).dragSeen = seen;
      document.addEventListener('dragover', () => seen.dragOvers++, true);
      window.__morvexStores!.tabStore.subscribe((state, before) => {
        if (state.tabs !== before.tabs) seen.orders.push(state.tabs.map((tab) => tab.id).join(','));
      });
    });
    const seen = () => world.page.evaluate(() => (window as unknown as { dragSeen: { dragOvers: number; orders: string[] } }).dragSeen);
    const y = narrow.y + narrow.height / 2;
    // Each pointer position is held for several drag-over events, as a resting pointer gets them; the
    // pointer trembles by a pixel, since only a movement makes the test's drag send another one.
    const holdAt = async (x: number) => {
      const before = (await seen()).dragOvers;
      let nudge = 0;
      await expect
        .poll(async () => {
          nudge = 1 - nudge;
          await world.page.mouse.move(x + nudge, y);
          return (await seen()).dragOvers - before;
        })
        .toBeGreaterThanOrEqual(4);
    };

    await world.page.mouse.move(narrow.x + narrow.width / 2, y);
    await world.page.mouse.down();
    await holdAt(narrow.x + narrow.width / 2 + 10);
    await holdAt(wide.x + 20);
    expect((await seen()).orders).toEqual([]);
    await holdAt(wide.x + wide.width - 20);
    expect((await seen()).orders).toEqual(['wide,narrow,last']);
    // The wide tab now stands first: over its far part nothing moves, over its near part the narrow one
    // comes back.
    await holdAt(wide.x + wide.width - narrow.width - 20);
    expect((await seen()).orders).toEqual(['wide,narrow,last']);
    await holdAt(narrow.x + 20);
    await world.page.mouse.up();
    expect((await seen()).orders).toEqual(['wide,narrow,last', 'narrow,wide,last']);
    expect(await openIds()).toEqual(['narrow', 'wide', 'last']);
  });
});

describe('connection dialog from the welcome screen', () => {
  async function openDialog(stored: Record<string, string> = {}) {
    await start(stored);
    await world.page.getByRole('button', { name: 'New Connection', exact: true }).click();
    const dialog = world.page.getByTestId('connection-dialog');
    await dialog.waitFor();
    return dialog;
  }

  /** Every field and group label of the dialog's visible section: text, case and size. */
  const labelStyles = () =>
    world.page.evaluate(() =>
      Array.from(document.querySelectorAll('.connection-dialog label:not(.security-toggle), .connection-dialog .form-label'), (label) => {
        const style = getComputedStyle(label);
        return `${label.textContent}: ${style.textTransform} ${style.fontSize}`;
      }),
    );

  it('draws every label in its own case, group labels included', async () => {
    const dialog = await openDialog();
    const seen = await labelStyles();
    for (const section of ['Security', 'SSH Tunnel']) {
      await dialog.getByRole('button', { name: new RegExp(`^${section}`) }).click();
      if (section === 'SSH Tunnel') await dialog.getByRole('checkbox', { name: 'Use an SSH tunnel' }).check({ force: true });
      seen.push(...(await labelStyles()));
    }
    expect(seen).toEqual(
      [
        'Database Type',
        'Connection Name',
        'Folder (optional)',
        'Color',
        'Host',
        'Port',
        'Database (optional)',
        'Transport security',
        'Tunnel host',
        'Port',
        'SSH username',
        'Authentication',
        'Password',
      ].map((text) => `${text}: none 12.5px`),
    );
  });
});
