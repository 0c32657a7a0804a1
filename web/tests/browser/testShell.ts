// The `window.__MORVEX_SHELL__` object that browser tests inject before the page loads, speaking to
// the test host over HTTP: commands to /ipc/, window and dialog calls to /shell/, events from the
// server-sent stream at /events. Invariant: it keeps the shell's contract (plain error texts, the
// same event shape), and is self-contained, because it is serialised into the page.

export function installTestShell(): void {
  if (Object.prototype.hasOwnProperty.call(window, '__MORVEX_SHELL__')) return;
  const plainText = (failure: unknown) => (failure && typeof (failure as Error).message === 'string' ? (failure as Error).message : String(failure));

  const post = async (path: string, init: RequestInit) => {
    let response: Response;
    try {
      response = await fetch(path, { method: 'POST', ...init });
    } catch (failure) {
      throw 'The command bridge could not be reached: ' + plainText(failure);
    }
    const text = await response.text();
    if (!response.ok) throw text;
    return JSON.parse(text);
  };

  const invoke = (command: string, args?: unknown) => {
    if (ArrayBuffer.isView(args)) {
      return post('/ipc/' + encodeURIComponent(command), {
        headers: { 'Content-Type': 'application/octet-stream' },
        body: args as Uint8Array,
      });
    }
    const body = args === undefined ? undefined : JSON.stringify(args);
    return post('/ipc/' + encodeURIComponent(command), {
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body,
    });
  };
  // As a Blob: Chromium sends a byte body from the page's own thread, a second for 100 MB, where
  // the window's engine takes a fraction of that; a Blob it sends from elsewhere.
  const invokeWritten = (command: string, jsonText: Uint8Array) =>
    post('/ipc/' + encodeURIComponent(command), { headers: { 'Content-Type': 'application/json' }, body: new Blob([jsonText]) });
  const shellCall = (group: string, operation: string, args?: unknown) =>
    post(`/shell/${group}/${operation}`, {
      headers: { 'Content-Type': 'application/json' },
      body: args === undefined ? undefined : JSON.stringify(args),
    });

  type Listener = (event: { event: string; payload: unknown }) => void;
  const listeners = new Map<string, Set<Listener>>();
  let streamOpen: Promise<void> | null = null;
  // One stream for the page; a subscription settles once the stream is open, so an event the test
  // triggers after awaiting it is never missed.
  const openStream = () => {
    streamOpen ??= new Promise((resolve) => {
      const source = new EventSource('/events');
      source.onopen = () => resolve();
      source.onmessage = (message) => {
        const { event, payload } = JSON.parse(message.data);
        for (const handler of [...(listeners.get(event) ?? [])]) {
          try {
            handler({ event, payload });
          } catch (failure) {
            console.error(failure);
          }
        }
      };
    });
    return streamOpen;
  };

  const resizeListeners = new Set<(size: { width: number; height: number }) => void>();
  window.addEventListener('resize', () => {
    for (const handler of [...resizeListeners]) handler({ width: window.innerWidth, height: window.innerHeight });
  });

  const shell = {
    invoke,
    invokeWritten,
    events: Object.freeze({
      async listen(name: string, handler: Listener) {
        let set = listeners.get(name);
        if (!set) listeners.set(name, (set = new Set()));
        set.add(handler);
        await openStream();
        return () => {
          set.delete(handler);
        };
      },
    }),
    window: Object.freeze({
      // Recorded with whether the root's layout existed at the call, for "shown once laid out".
      show: () => shellCall('window', 'show', { laidOut: document.querySelector('.app-layout') !== null }),
      minimize: () => shellCall('window', 'minimize'),
      toggleMaximize: () => shellCall('window', 'toggleMaximize'),
      close: () => shellCall('window', 'close'),
      startDragging: () => shellCall('window', 'startDragging'),
      isMaximized: () => shellCall('window', 'isMaximized'),
      onResized: (handler: (size: { width: number; height: number }) => void) => {
        resizeListeners.add(handler);
        return Promise.resolve(() => {
          resizeListeners.delete(handler);
        });
      },
      // The host never closes a page's window, so nothing calls these; a reload is a pagehide.
      beforeClose: () => Promise.resolve(() => {}),
    }),
    dialog: Object.freeze({
      open: (options: unknown) => shellCall('dialog', 'open', options ?? {}),
      save: (options: unknown) => shellCall('dialog', 'save', options ?? {}),
    }),
  };
  Object.defineProperty(window, '__MORVEX_SHELL__', { value: Object.freeze(shell), enumerable: true });
}
