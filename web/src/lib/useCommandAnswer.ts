// One backend answer that a view shows, loaded when the view appears, again whenever its inputs
// change and on `reload`, or read again by `refresh` while the shown answer stays (a poller's
// read). Invariant: only the latest request's answer or failure is kept, and only it ends the
// loading, so a slow earlier answer never overwrites a newer one or one of a removed view.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from './connectionErrors';

export interface RefreshOptions {
  /** Shows the loading state until this read settles: a read the user asked for. */
  showLoading?: boolean;
  /** False for a read whose caller reports its own failure: the shown error then stays as it was. */
  showFailure?: boolean;
}

export interface CommandAnswer<T> {
  value: T | null;
  loading: boolean;
  error: string | null;
  reload: () => void;
  /**
   * Reads again and keeps the shown value through a failure, beside the failure's text. Answers
   * this read's own value or rejects with its failure, also when a later request overtook it.
   */
  refresh: (options?: RefreshOptions) => Promise<T>;
}

export interface AnswerOptions {
  /** Reads only through `refresh`, never by itself: for a view whose poller starts every read. */
  onDemand?: boolean;
}

/** The rejection handler of a refresh whose failure the answer shows already. */
export function ignoreShownFailure(): void {}

interface AnswerState<T> {
  value: T | null;
  loading: boolean;
  error: string | null;
}

/** `load` is called with the latest inputs; `inputs` are compared as an effect's dependencies are. */
export function useCommandAnswer<T>(load: () => Promise<T>, inputs: readonly unknown[], options: AnswerOptions = {}): CommandAnswer<T> {
  const [state, setState] = useState<AnswerState<T>>({ value: null, loading: true, error: null });
  const [reloads, setReloads] = useState(0);
  const latest = useRef(0);
  const latestLoad = useRef(load);
  latestLoad.current = load;
  const onDemand = options.onDemand === true;

  useEffect(() => {
    const request = ++latest.current;
    if (!onDemand) {
      setState((before) => (before.loading && before.error === null ? before : { ...before, loading: true, error: null }));
      latestLoad.current().then(
        (value) => request === latest.current && setState({ value, loading: false, error: null }),
        (failure: unknown) => request === latest.current && setState({ value: null, loading: false, error: errorText(failure) }),
      );
    }
    return () => {
      // No request of removed or changed inputs, this one's or a refresh's, is the latest any more.
      latest.current += 1;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller's inputs are the dependencies, by this hook's contract
  }, [...inputs, reloads, onDemand]);

  const reload = useCallback(() => setReloads((count) => count + 1), []);
  const refresh = useCallback(async ({ showLoading = false, showFailure = true }: RefreshOptions = {}) => {
    const request = ++latest.current;
    if (showLoading) setState((before) => (before.loading ? before : { ...before, loading: true }));
    try {
      const value = await latestLoad.current();
      if (request === latest.current) setState({ value, loading: false, error: null });
      return value;
    } catch (failure) {
      if (request === latest.current) setState((before) => ({ ...before, loading: false, error: showFailure ? errorText(failure) : before.error }));
      throw failure;
    }
  }, []);
  return { ...state, reload, refresh };
}
