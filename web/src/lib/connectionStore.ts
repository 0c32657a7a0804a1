// The page's saved connections and which of them are open, plus the two questions that opening one
// can raise (tunnel credential, changed host key) and the version counters that tell views to reload.
// Invariants: every state change is computed from the latest state and replaces the set or map it
// touches (never mutates it), so operations that finish in any order all keep their changes; a
// question's answer clears its slot before the waiting operation continues.
import { create } from 'zustand';
import { api, nameConnectionsWith } from './api';
import { errorText } from './connectionErrors';
import { parseHostKeyMismatch, type HostKeyMismatch } from './hostKeyMismatch';
import type { ConnectionConfig, SavedCredentials } from './records';
import { tabStore } from './tabStore';

export interface PassphrasePrompt {
  connectionName: string;
  kind: 'password' | 'passphrase';
  keyPath: string;
  /** "user@host" of the SSH login, for kind "password" only. */
  sshTarget?: string;
  resolve(text: string): void;
  reject(error: Error): void;
}

export interface HostKeyQuestion {
  connectionName: string;
  info: HostKeyMismatch;
  resolve(accepted: boolean): void;
}

interface ConnectionState {
  connections: ConnectionConfig[];
  activeConnections: ReadonlySet<string>;
  loading: boolean;
  connectionsLoaded: boolean;
  /** The text of the last failed store operation. */
  error: string | null;
  pendingPassphrasePrompt: PassphrasePrompt | null;
  pendingHostKeyMismatch: HostKeyQuestion | null;
  /** Raised each time a connection's catalog must be reloaded; an absent id counts as 0. */
  schemaVersions: Record<string, number>;
  /** Raised each time a table's rows must be reloaded, keyed by `tableDataKey`; absent counts as 0. */
  tableDataVersions: Record<string, number>;
  loadConnections(): Promise<void>;
  /** Both answer where the backend kept the record's credentials. */
  addConnection(config: ConnectionConfig): Promise<SavedCredentials>;
  updateConnection(config: ConnectionConfig): Promise<SavedCredentials>;
  removeConnection(id: string): Promise<void>;
  connectTo(config: ConnectionConfig): Promise<void>;
  disconnectFrom(id: string): Promise<void>;
  isConnected(id: string): boolean;
  invalidateSchema(id: string): void;
  invalidateTableData(connectionId: string, database: string, schema: string, table: string): void;
}

type RemovalListener = (remaining: ReadonlySet<string>) => void;
const removalListeners = new Set<RemovalListener>();

/**
 * Calls `listener` each time a saved connection is removed, with the ids of those that remain, once
 * the store has dropped it and before the removal's promise settles; answers the call that stops it.
 * What a feature keeps per connection goes with the connection this way, without this store knowing it.
 */
export function onConnectionRemoved(listener: RemovalListener): () => void {
  removalListeners.add(listener);
  return () => removalListeners.delete(listener);
}

export function tableDataKey(connectionId: string, database: string, schema: string, table: string): string {
  return JSON.stringify([connectionId, database, schema, table]);
}

function withMember(set: ReadonlySet<string>, id: string): ReadonlySet<string> {
  return new Set(set).add(id);
}

function withoutMember(set: ReadonlySet<string>, id: string): ReadonlySet<string> {
  const next = new Set(set);
  next.delete(id);
  return next;
}

function raised(versions: Record<string, number>, key: string): Record<string, number> {
  const current = Object.hasOwn(versions, key) ? versions[key] : 0;
  return { ...versions, [key]: current + 1 };
}

// Fields whose change never alters how the connection is opened: the display fields, and the keychain
// flags, which only say where the backend keeps a password (a loaded record has them, an edited copy
// may not).
const ignoredFields = new Set(['name', 'color', 'group', 'password_in_keychain', 'ssh_password_in_keychain']);

function needsReconnect(old: ConnectionConfig, next: ConnectionConfig): boolean {
  const before = old as Record<string, unknown>;
  const after = next as Record<string, unknown>;
  const comparable = (value: unknown) => (value === undefined || value === '' ? null : value);
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
  return [...keys].some((key) => !ignoredFields.has(key) && comparable(before[key]) !== comparable(after[key]));
}

export const connectionStore = create<ConnectionState>()((set, get) => {
  // Records the failure for `error` and passes the same value on, so the caller can show it.
  const fail = (failure: unknown): never => {
    set({ error: errorText(failure) });
    throw failure;
  };

  return {
    connections: [],
    activeConnections: new Set<string>(),
    loading: false,
    connectionsLoaded: false,
    error: null,
    pendingPassphrasePrompt: null,
    pendingHostKeyMismatch: null,
    schemaVersions: {},
    tableDataVersions: {},

    loadConnections: async () => {
      set({ loading: true, error: null });
      try {
        const connections = await api.loadConnections();
        set({ connections, loading: false, connectionsLoaded: true });
      } catch (failure) {
        // Swallowed: the explorer then shows no connections.
        set({ error: errorText(failure), loading: false, connectionsLoaded: true });
      }
    },

    addConnection: async (config) => {
      const kept = await api.saveConnection(config).catch(fail);
      set((state) => ({ connections: [...state.connections, config] }));
      return kept;
    },

    updateConnection: async (config) => {
      const old = get().connections.find((connection) => connection.id === config.id);
      const kept = await api.saveConnection(config).catch(fail);
      set((state) => ({
        connections: state.connections.map((connection) => (connection.id === config.id ? config : connection)),
      }));
      if (!old || !get().activeConnections.has(config.id)) return kept;
      if (needsReconnect(old, config)) {
        try {
          await get().connectTo(config);
        } catch (failure) {
          // The backend closed the old connection before trying the new record, so nothing is open.
          set((state) => ({ activeConnections: withoutMember(state.activeConnections, config.id) }));
          fail(new Error(`Saved, but reconnecting failed: ${errorText(failure)}`));
        }
        get().invalidateSchema(config.id);
      } else if (old.color !== config.color) {
        get().invalidateSchema(config.id);
      }
      return kept;
    },

    removeConnection: async (id) => {
      await api.deleteConnection(id).catch(fail);
      // An id that is not open is no error, and the record is gone either way.
      await api.disconnect(id).catch(() => undefined);
      set((state) => {
        const { [id]: _dropped, ...schemaVersions } = state.schemaVersions;
        return {
          connections: state.connections.filter((connection) => connection.id !== id),
          activeConnections: withoutMember(state.activeConnections, id),
          schemaVersions,
        };
      });
      const remaining = new Set(get().connections.map((connection) => connection.id));
      tabStore.getState().pruneStaleConnections(remaining);
      for (const listener of removalListeners) listener(remaining);
    },

    connectTo: async (config) => {
      try {
        const toSend = await resolveTunnelCredential(config);
        await withHostKeyRetry(config.name, () => api.connect(toSend));
      } catch (failure) {
        fail(failure);
      }
      set((state) => ({ activeConnections: withMember(state.activeConnections, config.id) }));
    },

    disconnectFrom: async (id) => {
      await api.disconnect(id).catch(fail);
      set((state) => ({ activeConnections: withoutMember(state.activeConnections, id) }));
    },

    isConnected: (id) => get().activeConnections.has(id),

    invalidateSchema: (id) => set((state) => ({ schemaVersions: raised(state.schemaVersions, id) })),

    invalidateTableData: (connectionId, database, schema, table) =>
      set((state) => ({
        tableDataVersions: raised(state.tableDataVersions, tableDataKey(connectionId, database, schema, table)),
      })),
  };
});

/** The message of the failure by which an unanswered or cancelled tunnel-credential question ends. */
export const passphrasePromptCancelled = 'Passphrase prompt cancelled';

/**
 * The record to send for one connect or test: unchanged, or, when the record asks for the SSH
 * password or key passphrase at each connect, a copy carrying what the user typed. The stored
 * record is never changed, so the next connect asks again.
 */
export function resolveTunnelCredential(config: ConnectionConfig): Promise<ConnectionConfig> {
  const method = config.ssh_auth_method ?? 'password';
  if (!config.ssh_enabled || method === 'agent' || !config.ssh_prompt_passphrase) return Promise.resolve(config);
  return new Promise((resolve, reject) => {
    const clear = () => connectionStore.setState((state) => (state.pendingPassphrasePrompt === prompt ? { pendingPassphrasePrompt: null } : {}));
    const answers = {
      connectionName: config.name,
      resolve: (text: string) => {
        clear();
        resolve({ ...config, ssh_password: text, ssh_prompt_passphrase: false });
      },
      reject: (error: Error) => {
        clear();
        reject(error);
      },
    };
    const prompt: PassphrasePrompt =
      method === 'identityfile'
        ? { ...answers, kind: 'passphrase', keyPath: config.ssh_key_path ?? '' }
        : {
            ...answers,
            kind: 'password',
            keyPath: '',
            sshTarget: `${config.ssh_user || 'ssh'}@${config.ssh_host || 'bastion'}`,
          };
    // One slot: a question that replaces an unanswered one cancels it, so no operation waits forever.
    connectionStore.getState().pendingPassphrasePrompt?.reject(new Error(passphrasePromptCancelled));
    connectionStore.setState({ pendingPassphrasePrompt: prompt });
  });
}

// The failures whose host-key question the user declined, by identity: a later failure with the
// same text (say, after a key rotation the user then accepted) is a new event and must be shown.
const declinedHostKeyErrors = new WeakSet<object>();

function askAboutHostKey(connectionName: string, info: HostKeyMismatch): Promise<boolean> {
  return new Promise((resolve) => {
    const question: HostKeyQuestion = {
      connectionName,
      info,
      resolve: (accepted) => {
        connectionStore.setState((state) => (state.pendingHostKeyMismatch === question ? { pendingHostKeyMismatch: null } : {}));
        resolve(accepted);
      },
    };
    connectionStore.getState().pendingHostKeyMismatch?.resolve(false);
    connectionStore.setState({ pendingHostKeyMismatch: question });
  });
}

/**
 * Runs `call`; when it fails because the SSH server's host key changed, asks whether to forget the
 * recorded key and, if so, forgets it and runs `call` once more. Any other failure, a failed
 * forget, and the retry's own failure (a second mismatch included) pass through unchanged.
 */
export async function withHostKeyRetry<T>(connectionName: string, call: () => Promise<T>): Promise<T> {
  let failure: unknown;
  try {
    return await call();
  } catch (caught) {
    failure = caught;
  }
  const info = parseHostKeyMismatch(failure);
  if (!info) throw failure;
  if (!(await askAboutHostKey(connectionName, info))) {
    // Two failures with the same text are equal strings, so a declined one fails with an object of
    // its own (carrying the mismatch text unchanged) that only this decline can be recognised by.
    const declined = typeof failure === 'object' && failure !== null ? failure : new Error(errorText(failure));
    declinedHostKeyErrors.add(declined);
    throw declined;
  }
  await api.forgetKnownHost(info.host, info.port, info.fingerprint);
  return call();
}

/** True for the failure of a question the user cancelled; callers then stay silent. */
export function isUserCancelledError(error: unknown): boolean {
  if (typeof error === 'object' && error !== null && declinedHostKeyErrors.has(error)) return true;
  return /prompt cancelled/i.test(errorText(error));
}

// Only the backend names a connection that the page holds as closed; the same words naming one that
// is open come from the database server (a trigger's message, say) and must reach the user as written.
nameConnectionsWith((id) => {
  const { connections, activeConnections } = connectionStore.getState();
  if (activeConnections.has(id)) return undefined;
  return connections.find((connection) => connection.id === id)?.name;
});
