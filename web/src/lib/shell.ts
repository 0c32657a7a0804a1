// The API object that the native shell injects into the top frame as `window.__MORVEX_SHELL__`.
// Invariant: the object is absent in a plain browser (and in tests), so every caller reaches it
// through `getShell()` and copes with null.

export interface FileDialogFilter {
  name: string;
  extensions: string[];
}

export interface FileDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileDialogFilter[];
}

/** Releases an event subscription. */
export type Unlisten = () => void;

/** One backend event as a listener receives it. */
export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface WindowSize {
  width: number;
  height: number;
}

export interface ShellWindow {
  show(): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  isMaximized(): Promise<boolean>;
  onResized(handler: (size: WindowSize) => void): Promise<Unlisten>;
  /**
   * Runs `handler` when the window is about to close; the shell waits a bounded moment for the
   * promise it returns (so the page's last writes land) and closes the window either way.
   */
  beforeClose(handler: () => Promise<void> | void): Promise<Unlisten>;
}

export interface MorvexShell {
  /** Runs a backend command; resolves its JSON answer, rejects with the backend's plain error text. */
  invoke(command: string, args?: Record<string, unknown> | Uint8Array): Promise<unknown>;
  /** As `invoke`, for arguments the page has written as JSON text itself (UTF-8 bytes), in pieces. */
  invokeWritten(command: string, jsonText: Uint8Array): Promise<unknown>;
  events: {
    /** Subscribes to a backend event; the handler receives the event with its payload. */
    listen<T = unknown>(name: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten>;
  };
  window: ShellWindow;
  dialog: {
    /** Resolves the chosen path, or null when the user cancelled. */
    open(options: FileDialogOptions): Promise<string | null>;
    save(options: FileDialogOptions): Promise<string | null>;
  };
}

declare global {
  interface Window {
    __MORVEX_SHELL__?: MorvexShell;
  }
}

export function getShell(): MorvexShell | null {
  return window.__MORVEX_SHELL__ ?? null;
}
