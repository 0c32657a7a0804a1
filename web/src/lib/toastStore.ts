// Transient notifications and their dismissal timers; every toast of the page goes through here.
// Invariant: each listed toast has at most one timer entry, and a timer that fires removes both.
import { create } from 'zustand';

export type ToastType = 'success' | 'info' | 'error';

export interface Toast {
  id: string;
  message: string;
  type: ToastType;
}

interface ToastState {
  toasts: Toast[];
  addToast: (message: string, type?: ToastType) => void;
  removeToast: (id: string) => void;
  pauseToast: (id: string) => void;
  resumeToast: (id: string) => void;
}

export const toastDuration: Record<ToastType, number> = { success: 3000, info: 3000, error: 10000 };
const minimumAfterResume = 1500;

interface Timer {
  handle: ReturnType<typeof setTimeout> | null;
  remaining: number;
  startedAt: number;
}

const timers = new Map<string, Timer>();

/** A zustand store: components subscribe with `toastStore(selector)`, other code calls `toastStore.getState()`. */
export const toastStore = create<ToastState>()((set, get) => {
  const start = (id: string, duration: number) => {
    const handle = setTimeout(() => {
      timers.delete(id);
      set((state) => ({ toasts: state.toasts.filter((toast) => toast.id !== id) }));
    }, duration);
    timers.set(id, { handle, remaining: duration, startedAt: Date.now() });
  };

  return {
    toasts: [],
    addToast: (message, type = 'success') => {
      const id = crypto.randomUUID();
      set((state) => ({ toasts: [...state.toasts, { id, message, type }] }));
      start(id, toastDuration[type]);
    },
    removeToast: (id) => {
      const timer = timers.get(id);
      if (timer?.handle) clearTimeout(timer.handle);
      timers.delete(id);
      set((state) => ({ toasts: state.toasts.filter((toast) => toast.id !== id) }));
    },
    pauseToast: (id) => {
      const timer = timers.get(id);
      if (!timer?.handle) return;
      clearTimeout(timer.handle);
      timer.handle = null;
      timer.remaining = Math.max(0, timer.remaining - (Date.now() - timer.startedAt));
    },
    resumeToast: (id) => {
      const timer = timers.get(id);
      if (!timer || timer.handle) return;
      if (!get().toasts.some((toast) => toast.id === id)) {
        timers.delete(id);
        return;
      }
      start(id, Math.max(timer.remaining, minimumAfterResume));
    },
  };
});
