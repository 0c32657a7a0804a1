// One backend answer that a view shows, loaded when the view appears, again whenever its inputs
// change and on `reload`. Invariant: only the latest request's answer or failure is kept, and only it
// ends the loading, so a slow earlier answer never overwrites a newer one or one of a removed view.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from './connectionErrors';

export interface CommandAnswer<T> {
  value: T | null;
  loading: boolean;
  error: string | null;
  reload: () => void;
}

interface AnswerState<T> {
  value: T | null;
  loading: boolean;
  error: string | null;
}

/** `load` is called with the latest inputs; `inputs` are compared as an effect's dependencies are. */
export function useCommandAnswer<T>(load: () => Promise<T>, inputs: readonly unknown[]): CommandAnswer<T> {
  const [state, setState] = useState<AnswerState<T>>({ value: null, loading: true, error: null });
  const [reloads, setReloads] = useState(0);
  const latest = useRef(0);
  const latestLoad = useRef(load);
  latestLoad.current = load;

  useEffect(() => {
    const request = ++latest.current;
    setState((before) => (before.loading && before.error === null ? before : { ...before, loading: true, error: null }));
    latestLoad.current().then(
      (value) => request === latest.current && setState({ value, loading: false, error: null }),
      (failure: unknown) => request === latest.current && setState({ value: null, loading: false, error: errorText(failure) }),
    );
    return () => {
      // A request of removed or changed inputs is no longer the latest.
      if (latest.current === request) latest.current += 1;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller's inputs are the dependencies, by this hook's contract
  }, [...inputs, reloads]);

  const reload = useCallback(() => setReloads((count) => count + 1), []);
  return { ...state, reload };
}
