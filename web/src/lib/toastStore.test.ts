// Toast display times and the pause/resume rules, on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toastStore, type ToastType } from './toastStore';

const listed = () => toastStore.getState().toasts;

describe('toastStore', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    for (const toast of listed()) toastStore.getState().removeToast(toast.id);
    vi.useRealTimers();
  });

  it.each<[ToastType | undefined, ToastType, number]>([
    [undefined, 'success', 3000],
    ['info', 'info', 3000],
    ['error', 'error', 10000],
  ])('a toast of type %s shows as %s for %i ms', (given, shown, duration) => {
    toastStore.getState().addToast('Saved', given);
    expect(listed()).toMatchObject([{ message: 'Saved', type: shown }]);
    vi.advanceTimersByTime(duration - 1);
    expect(listed()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(listed()).toHaveLength(0);
  });

  it('keeps toasts in the order added, each with its own id', () => {
    toastStore.getState().addToast('first', 'info');
    toastStore.getState().addToast('second', 'info');
    const [first, second] = listed();
    expect([first.message, second.message]).toEqual(['first', 'second']);
    expect(first.id).not.toBe(second.id);
  });

  it('an error hovered after 9 s and left stays 1.5 s more', () => {
    toastStore.getState().addToast('Failed', 'error');
    const { id } = listed()[0];
    vi.advanceTimersByTime(9000);
    toastStore.getState().pauseToast(id);
    vi.advanceTimersByTime(60000);
    expect(listed()).toHaveLength(1);
    toastStore.getState().resumeToast(id);
    vi.advanceTimersByTime(1499);
    expect(listed()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(listed()).toHaveLength(0);
  });

  it('a resumed toast keeps its remaining time when that is longer than 1.5 s', () => {
    toastStore.getState().addToast('Failed', 'error');
    const { id } = listed()[0];
    vi.advanceTimersByTime(2000);
    toastStore.getState().pauseToast(id);
    toastStore.getState().resumeToast(id);
    vi.advanceTimersByTime(7999);
    expect(listed()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(listed()).toHaveLength(0);
  });

  it('removing a paused toast forgets it; resuming it later does nothing', () => {
    toastStore.getState().addToast('gone');
    const { id } = listed()[0];
    toastStore.getState().pauseToast(id);
    toastStore.getState().removeToast(id);
    toastStore.getState().resumeToast(id);
    expect(listed()).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
