// @vitest-environment jsdom
// The connection store against a stand-in for the shell's command bridge that records every call
// and answers per command (rejecting with plain text, as the bridge does); the real backend is
// driven by the browser suite.
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import type { ConnectionConfig } from './records';
import { installAnsweringBridge, type BridgeAnswer, type BridgeArgs } from '../../tests/fixtures/answeringBridge';

const calls: { command: string; args: BridgeArgs }[] = [];
let answers: Record<string, BridgeAnswer> = {};

type StoreModule = typeof import('./connectionStore');
let connectionStore: StoreModule['connectionStore'];
let withHostKeyRetry: StoreModule['withHostKeyRetry'];
let isUserCancelledError: StoreModule['isUserCancelledError'];
let tableDataKey: StoreModule['tableDataKey'];
let tabStore: typeof import('./tabStore').tabStore;
let alterDraftStore: typeof import('../ddl/alterDraftStore').alterDraftStore;

beforeAll(async () => {
  installAnsweringBridge(calls, () => answers);
  // The command client looks the shell up once when it loads, so the store is loaded only now.
  ({ connectionStore, withHostKeyRetry, isUserCancelledError, tableDataKey } = await import('./connectionStore'));
  ({ tabStore } = await import('./tabStore'));
  ({ alterDraftStore } = await import('../ddl/alterDraftStore'));
  (await import('../shell/storeLinks')).linkStores();
});

beforeEach(() => {
  calls.length = 0;
  const none = () => null;
  answers = { save_connection: none, delete_connection: none, connect: none, disconnect: none, forget_known_host: none };
  connectionStore.setState(connectionStore.getInitialState(), true);
  tabStore.setState({ tabs: [], activeTabId: null });
});

const state = () => connectionStore.getState();
const sent = (command: string) => calls.filter((call) => call.command === command).map((call) => call.args);
const rejection = (promise: Promise<unknown>) =>
  promise.then(
    () => expect.fail('expected a failure'),
    (e: unknown) => e,
  );

const record = connectionRecord;

function withoutField(config: ConnectionConfig, field: keyof ConnectionConfig): ConnectionConfig {
  const copy: Partial<ConnectionConfig> = { ...config };
  delete copy[field];
  return copy as ConnectionConfig;
}

const mismatchText = (fingerprint: string) =>
  'ssh_host_key_mismatch:' + JSON.stringify({ host: 'db.example', port: 2222, fingerprint, knownHostsPath: '/home/u/.morvex/known_hosts' });
const mismatch = mismatchText('SHA256:new');
const secondMismatch = mismatchText('SHA256:newer');

/** Answers every host-key question with the next of `replies`, after the question is shown. */
function answerHostKeyQuestions(replies: boolean[]) {
  const asked: { connectionName: string; info: unknown }[] = [];
  const stop = connectionStore.subscribe((now, before) => {
    const question = now.pendingHostKeyMismatch;
    if (!question || question === before.pendingHostKeyMismatch) return;
    asked.push({ connectionName: question.connectionName, info: question.info });
    const reply = replies.shift();
    if (reply !== undefined) queueMicrotask(() => question.resolve(reply));
  });
  return { asked, stop };
}

describe('withHostKeyRetry', () => {
  type Outcome = { ok: unknown } | { fail: unknown };
  interface RetryCase {
    label: string;
    outcomes: Outcome[];
    replies: boolean[];
    forgetFailure?: string;
    result: Outcome;
    calls: number;
    forgets: number;
  }
  const cases: RetryCase[] = [
    { label: 'success', outcomes: [{ ok: 'done' }], replies: [], result: { ok: 'done' }, calls: 1, forgets: 0 },
    {
      label: 'an ordinary failure passes unchanged without a question',
      outcomes: [{ fail: 'timed out' }],
      replies: [],
      result: { fail: 'timed out' },
      calls: 1,
      forgets: 0,
    },
    {
      label: 'accepted: forgets the recorded key once and calls again',
      outcomes: [{ fail: mismatch }, { ok: 'done' }],
      replies: [true],
      result: { ok: 'done' },
      calls: 2,
      forgets: 1,
    },
    {
      label: 'accepted behind the tunnel-failure prefix of a backup',
      outcomes: [{ fail: `Failed to open SSH tunnel: ${mismatch}` }, { ok: 'Backup completed: /tmp/b.sql' }],
      replies: [true],
      result: { ok: 'Backup completed: /tmp/b.sql' },
      calls: 2,
      forgets: 1,
    },
    {
      label: 'a failed forget fails the operation and does not retry',
      outcomes: [{ fail: mismatch }],
      replies: [true],
      forgetFailure: 'Failed to write known_hosts: permission denied',
      result: { fail: 'Failed to write known_hosts: permission denied' },
      calls: 1,
      forgets: 1,
    },
    {
      label: 'a second mismatch after the retry is not asked about and fails unchanged',
      outcomes: [{ fail: mismatch }, { fail: secondMismatch }],
      replies: [true],
      result: { fail: secondMismatch },
      calls: 2,
      forgets: 1,
    },
    {
      label: 'an ordinary failure of the retry fails unchanged',
      outcomes: [{ fail: mismatch }, { fail: 'connection refused' }],
      replies: [true],
      result: { fail: 'connection refused' },
      calls: 2,
      forgets: 1,
    },
  ];

  it.each(cases)('$label', async ({ outcomes, replies, forgetFailure, result, calls: callCount, forgets }) => {
    const questionsExpected = replies.length;
    answers.forget_known_host = () => {
      // The dialog's slot is cleared before the waiting operation goes on.
      expect(state().pendingHostKeyMismatch).toBeNull();
      if (forgetFailure) throw forgetFailure;
      return null;
    };
    const questions = answerHostKeyQuestions(replies);
    let made = 0;
    const call = () => {
      const outcome = outcomes[made++];
      return 'ok' in outcome ? Promise.resolve(outcome.ok) : Promise.reject(outcome.fail);
    };
    const running = withHostKeyRetry('Production', call);
    if ('ok' in result) await expect(running).resolves.toBe(result.ok);
    else {
      const failure = await rejection(running);
      expect(failure).toBe(result.fail);
      expect(isUserCancelledError(failure)).toBe(false);
    }
    questions.stop();
    expect(made).toBe(callCount);
    expect(sent('forget_known_host')).toEqual(Array(forgets).fill({ host: 'db.example', port: 2222, fingerprint: 'SHA256:new' }));
    expect(questions.asked).toHaveLength(questionsExpected);
    for (const asked of questions.asked) {
      expect(asked).toEqual({
        connectionName: 'Production',
        info: { host: 'db.example', port: 2222, fingerprint: 'SHA256:new', knownHostsPath: '/home/u/.morvex/known_hosts' },
      });
    }
    expect(state().pendingHostKeyMismatch).toBeNull();
  });

  it('a declined question fails as cancelled with the mismatch text, and calls nothing more', async () => {
    const questions = answerHostKeyQuestions([false]);
    let made = 0;
    const failure = await rejection(
      withHostKeyRetry('Production', () => {
        made++;
        return Promise.reject(mismatch);
      }),
    );
    questions.stop();
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(mismatch);
    expect(isUserCancelledError(failure)).toBe(true);
    expect(made).toBe(1);
    expect(calls).toEqual([]);
    expect(state().pendingHostKeyMismatch).toBeNull();
  });

  it('a second mismatch question declines the unanswered first one, so its call ends', async () => {
    const first = withHostKeyRetry('A', () => Promise.reject(mismatch));
    await vi.waitFor(() => expect(state().pendingHostKeyMismatch?.connectionName).toBe('A'));
    const second = withHostKeyRetry('B', () => Promise.reject(mismatch));
    expect(isUserCancelledError(await rejection(first))).toBe(true);
    expect(state().pendingHostKeyMismatch?.connectionName).toBe('B');
    state().pendingHostKeyMismatch!.resolve(false);
    expect(isUserCancelledError(await rejection(second))).toBe(true);
    expect(calls).toEqual([]);
  });

  it('a decline is remembered for that failure only: the same text later is asked about and reported', async () => {
    const firstRun = answerHostKeyQuestions([false]);
    const declined = await rejection(withHostKeyRetry('Production', () => Promise.reject(mismatch)));
    firstRun.stop();

    // The user tries again and accepts; the server still presents a key other than the recorded one.
    const secondRun = answerHostKeyQuestions([true]);
    const later = await rejection(withHostKeyRetry('Production', () => Promise.reject(mismatch)));
    secondRun.stop();

    expect(secondRun.asked).toHaveLength(1);
    expect(later).toBe(mismatch);
    expect(isUserCancelledError(later)).toBe(false);
    expect(isUserCancelledError(mismatch)).toBe(false);
    expect(isUserCancelledError(declined)).toBe(true);
  });

  it.each<[unknown, boolean]>([
    [new Error('Passphrase prompt cancelled'), true],
    ['SSH PROMPT CANCELLED by the user', true],
    ['Query cancelled', false],
    [new Error(mismatch), false],
    [null, false],
    [undefined, false],
  ])('isUserCancelledError(%s) is %s', (error, cancelled) => {
    expect(isUserCancelledError(error)).toBe(cancelled);
  });
});

describe('connectionStore', () => {
  it.each<[string, BridgeAnswer, Partial<ReturnType<typeof state>>]>([
    ['a successful load', () => [record('c2'), record('c3')], { connections: [record('c2'), record('c3')], error: null }],
    [
      'a failed load keeps the list and does not fail',
      () => {
        throw 'Failed to read connections.json: denied';
      },
      { connections: [record('c1')], error: 'Failed to read connections.json: denied' },
    ],
  ])('loadConnections: %s', async (_label, answer, expected) => {
    answers.load_connections = answer;
    connectionStore.setState({ connections: [record('c1')], error: 'earlier' });
    const loading = state().loadConnections();
    expect(state()).toMatchObject({ loading: true, error: null, connectionsLoaded: false });
    await loading;
    expect(state()).toMatchObject({ ...expected, loading: false, connectionsLoaded: true });
  });

  it('addConnection appends a saved record; a failed save records the error and changes nothing', async () => {
    connectionStore.setState({ connections: [record('c1')] });
    await state().addConnection(record('c2'));
    expect(sent('save_connection')).toEqual([{ config: record('c2') }]);
    expect(state().connections).toEqual([record('c1'), record('c2')]);

    answers.save_connection = () => {
      throw 'Failed to write connections.json: disk full';
    };
    expect(await rejection(state().addConnection(record('c3')))).toBe('Failed to write connections.json: disk full');
    expect(state().error).toBe('Failed to write connections.json: disk full');
    expect(state().connections).toEqual([record('c1'), record('c2')]);
  });

  describe('updateConnection of an open connection', () => {
    const open = record('c1');
    it.each<[string, ConnectionConfig, ConnectionConfig, boolean, number]>([
      ['name and group only', open, { ...open, name: 'Renamed', group: 'Production' }, false, 0],
      ['colour only', open, { ...open, color: '#f38ba8' }, false, 1],
      ['the port', open, { ...open, port: 5433 }, true, 1],
      ['absent database, then the empty text', withoutField(open, 'database'), { ...open, database: '' }, false, 0],
      ['the port as text instead of a number', open, { ...open, port: '5432' as unknown as number }, true, 1],
      ['a field only one record has', withoutField(open, 'ssl'), { ...open, ssl: true }, true, 1],
      ['a keychain flag only the loaded record has', { ...open, password_in_keychain: true }, open, false, 0],
    ])('%s', async (_label, old, edit, reconnects, schemaVersion) => {
      connectionStore.setState({ connections: [old, record('c2')], activeConnections: new Set(['c1']) });
      await state().updateConnection(edit);
      expect(sent('save_connection')).toEqual([{ config: edit }]);
      expect(sent('connect')).toEqual(reconnects ? [{ config: edit }] : []);
      expect(state().connections).toEqual([edit, record('c2')]);
      expect(state().activeConnections).toEqual(new Set(['c1']));
      expect(state().schemaVersions.c1 ?? 0).toBe(schemaVersion);
    });
  });

  it('updateConnection of a closed or unknown connection only saves it', async () => {
    connectionStore.setState({ connections: [record('c1'), record('c2')], activeConnections: new Set(['c2']) });
    await state().updateConnection(record('c1', { port: 5433 }));
    await state().updateConnection(record('c9', { port: 5433 }));
    expect(sent('save_connection')).toHaveLength(2);
    expect(sent('connect')).toEqual([]);
    expect(state().connections).toEqual([record('c1', { port: 5433 }), record('c2')]);
    expect(state().activeConnections).toEqual(new Set(['c2']));
    expect(state().schemaVersions).toEqual({});
  });

  it('a failed reconnect after saving closes the id and says the record was saved', async () => {
    answers.connect = () => {
      throw 'error returned from database: connection refused';
    };
    connectionStore.setState({ connections: [record('c1')], activeConnections: new Set(['c1']) });
    const edit = record('c1', { host: 'db2.example' });
    const failure = await rejection(state().updateConnection(edit));
    const text = 'Saved, but reconnecting failed: error returned from database: connection refused';
    expect(failure).toEqual(new Error(text));
    expect(state()).toMatchObject({ connections: [edit], activeConnections: new Set(), error: text, schemaVersions: {} });
  });

  it('a failed save of an edit records the error and neither replaces nor reconnects', async () => {
    answers.save_connection = () => {
      throw 'Refusing to modify connections.json: it cannot be parsed';
    };
    connectionStore.setState({ connections: [record('c1')], activeConnections: new Set(['c1']) });
    const failure = await rejection(state().updateConnection(record('c1', { port: 1 })));
    expect(failure).toBe('Refusing to modify connections.json: it cannot be parsed');
    expect(state()).toMatchObject({ connections: [record('c1')], error: failure });
    expect(sent('connect')).toEqual([]);
  });

  describe('removeConnection', () => {
    const tab = (id: string, connectionId: string) => ({
      id,
      type: 'query',
      title: id,
      connectionId,
      connectionColor: '#89b4fa',
      database: 'shop',
      schema: '',
    });
    const key = () => tableDataKey('c1', 'shop', 'public', 'users');

    beforeEach(() => {
      connectionStore.setState({
        connections: [record('c1'), record('c2')],
        activeConnections: new Set(['c1', 'c2']),
        schemaVersions: { c1: 2, c2: 1 },
        tableDataVersions: { [key()]: 3 },
      });
      tabStore.getState().openTab(tab('t1', 'c2'));
      tabStore.getState().openTab(tab('t2', 'c1'));
      alterDraftStore.setState({ drafts: {} });
      for (const draft of ['c1:shop:public:users', 'c2:shop:public:users', 'c1']) {
        alterDraftStore.getState().setDraft(draft, { tableNameLocal: 'users' });
      }
    });
    const draftKeys = () => Object.keys(alterDraftStore.getState().drafts);

    it('drops the record, its open state, its schema version and its tabs, even when disconnecting fails', async () => {
      answers.disconnect = () => {
        throw 'disconnect failed';
      };
      await state().removeConnection('c1');
      expect(sent('delete_connection')).toEqual([{ connectionId: 'c1' }]);
      expect(sent('disconnect')).toEqual([{ connectionId: 'c1' }]);
      expect(state()).toMatchObject({
        connections: [record('c2')],
        activeConnections: new Set(['c2']),
        schemaVersions: { c2: 1 },
        tableDataVersions: { [key()]: 3 },
        error: null,
      });
      expect(tabStore.getState().tabs.map((t) => t.id)).toEqual(['t1']);
      expect(draftKeys()).toEqual(['c2:shop:public:users']);
    });

    it('a failed delete records the error and changes nothing', async () => {
      answers.delete_connection = () => {
        throw 'Failed to write connections.json: denied';
      };
      expect(await rejection(state().removeConnection('c1'))).toBe('Failed to write connections.json: denied');
      expect(sent('disconnect')).toEqual([]);
      expect(state()).toMatchObject({ connections: [record('c1'), record('c2')], activeConnections: new Set(['c1', 'c2']) });
      expect(state().error).toBe('Failed to write connections.json: denied');
      expect(tabStore.getState().tabs.map((t) => t.id)).toEqual(['t1', 't2']);
      expect(draftKeys()).toHaveLength(3);
    });
  });

  it('connectTo and disconnectFrom open and close the id; failures leave it as it was', async () => {
    await state().connectTo(record('c1'));
    expect(sent('connect')).toEqual([{ config: record('c1') }]);
    expect(state().isConnected('c1')).toBe(true);

    answers.disconnect = () => {
      throw 'disconnect failed';
    };
    expect(await rejection(state().disconnectFrom('c1'))).toBe('disconnect failed');
    expect(state()).toMatchObject({ activeConnections: new Set(['c1']), error: 'disconnect failed' });

    answers.disconnect = () => null;
    await state().disconnectFrom('c1');
    expect(state().isConnected('c1')).toBe(false);
    expect(sent('disconnect')).toEqual([{ connectionId: 'c1' }, { connectionId: 'c1' }]);

    answers.connect = () => {
      throw 'unable to open database file';
    };
    expect(await rejection(state().connectTo(record('c1')))).toBe('unable to open database file');
    expect(state()).toMatchObject({ activeConnections: new Set(), error: 'unable to open database file' });
  });

  it('connectTo with a declined host-key question fails as cancelled after one connect', async () => {
    answers.connect = () => {
      throw mismatch;
    };
    const questions = answerHostKeyQuestions([false]);
    const failure = await rejection(state().connectTo(record('c1', { ssh_enabled: true, name: 'Prod' })));
    questions.stop();
    expect(questions.asked.map((q) => q.connectionName)).toEqual(['Prod']);
    expect(isUserCancelledError(failure)).toBe(true);
    expect(sent('connect')).toHaveLength(1);
    expect(sent('forget_known_host')).toEqual([]);
    expect(state().isConnected('c1')).toBe(false);
  });

  it('version counters start at zero and rise by one, tables keyed by all four names', () => {
    state().invalidateSchema('c1');
    state().invalidateSchema('c1');
    state().invalidateTableData('c1', 'a:b', 'c', 'd');
    state().invalidateTableData('c1', 'a', 'b:c', 'd');
    state().invalidateTableData('c1', 'a', 'b:c', 'd');
    expect(state().schemaVersions).toEqual({ c1: 2 });
    expect(state().tableDataVersions).toEqual({ '["c1","a:b","c","d"]': 1, '["c1","a","b:c","d"]': 2 });
    expect(tableDataKey('c1', 'a', 'b:c', 'd')).toBe('["c1","a","b:c","d"]');
  });
});

describe('resolveTunnelCredential through connectTo', () => {
  const tunnel = { ssh_enabled: true, ssh_prompt_passphrase: true, ssh_host: 'jump.example', ssh_user: 'alice' };
  type Question = { kind: string; keyPath: string; sshTarget?: string } | null;
  it.each<[string, ConnectionConfig, Question]>([
    ['the agent never asks', record('c1', { ...tunnel, ssh_auth_method: 'agent' }), null],
    ['no tunnel never asks', record('c1', { ...tunnel, ssh_enabled: false }), null],
    ['a stored credential is not asked for', record('c1', { ...tunnel, ssh_prompt_passphrase: false }), null],
    [
      'an identity file asks for its passphrase',
      record('c1', { ...tunnel, ssh_auth_method: 'identityfile', ssh_key_path: '/home/u/.ssh/id_ed25519' }),
      { kind: 'passphrase', keyPath: '/home/u/.ssh/id_ed25519' },
    ],
    [
      'a password asks for the login',
      withoutField(record('c1', tunnel), 'ssh_auth_method'),
      { kind: 'password', keyPath: '', sshTarget: 'alice@jump.example' },
    ],
    [
      'a password without user or host',
      record('c1', { ...tunnel, ssh_user: '', ssh_host: '', ssh_key_path: '/ignored', name: '' }),
      { kind: 'password', keyPath: '', sshTarget: 'ssh@bastion' },
    ],
  ])('%s', async (_label, config, question) => {
    connectionStore.setState({ connections: [config] });
    answers.connect = () => {
      expect(state().pendingPassphrasePrompt).toBeNull();
      return null;
    };
    const connecting = state().connectTo(config);
    const prompt = state().pendingPassphrasePrompt;
    if (question) {
      expect(prompt).toMatchObject({ connectionName: config.name, ...question });
      expect(prompt!.sshTarget).toBe(question.sshTarget);
      prompt!.resolve('');
    } else {
      expect(prompt).toBeNull();
    }
    await connecting;
    const toSend = question ? { ...config, ssh_password: '', ssh_prompt_passphrase: false } : config;
    expect(sent('connect')).toEqual([{ config: toSend }]);
    expect(state().connections).toEqual([config]);
    expect(state().isConnected('c1')).toBe(true);
  });

  it('a cancelled question fails as cancelled without any backend call', async () => {
    const config = record('c1', { ...tunnel, ssh_auth_method: 'identityfile' });
    const connecting = state().connectTo(config);
    const cancelled = new Error('Passphrase prompt cancelled');
    state().pendingPassphrasePrompt!.reject(cancelled);
    expect(await rejection(connecting)).toBe(cancelled);
    expect(isUserCancelledError(cancelled)).toBe(true);
    expect(calls).toEqual([]);
    expect(state()).toMatchObject({
      pendingPassphrasePrompt: null,
      activeConnections: new Set(),
      error: 'Passphrase prompt cancelled',
    });
  });

  it('a second question cancels the unanswered first one, so the first operation ends', async () => {
    const first = record('c1', tunnel);
    const second = record('c2', tunnel);
    const firstConnect = state().connectTo(first);
    const firstPrompt = state().pendingPassphrasePrompt;
    const secondConnect = state().connectTo(second);
    const failure = await rejection(firstConnect);
    expect(isUserCancelledError(failure)).toBe(true);
    expect(state().pendingPassphrasePrompt).not.toBe(firstPrompt);
    state().pendingPassphrasePrompt!.resolve('secret');
    await secondConnect;
    expect(sent('connect')).toEqual([{ config: { ...second, ssh_password: 'secret', ssh_prompt_passphrase: false } }]);
  });
});

describe('operations finishing in either order keep both changes', () => {
  interface Gate {
    promise: Promise<unknown>;
    open: () => void;
  }
  const gates = new Map<string, Gate>();
  const gate = (key: string) => {
    let found = gates.get(key);
    if (!found) {
      let open!: () => void;
      const promise = new Promise<unknown>((resolve) => (open = () => resolve(null)));
      found = { promise, open };
      gates.set(key, found);
    }
    return found;
  };

  beforeEach(() => {
    gates.clear();
    for (const command of ['save_connection', 'delete_connection', 'connect', 'disconnect']) {
      answers[command] = (args) => {
        const id = (args.connectionId ?? (args.config as ConnectionConfig).id) as string;
        return gate(`${command}:${id}`).promise;
      };
    }
    connectionStore.setState({
      connections: [record('c1'), record('c2'), record('c3')],
      activeConnections: new Set(['c1']),
    });
  });

  type Operation = [string, () => Promise<unknown>];
  const cases: [string, Operation, Operation, (s: ReturnType<typeof state>) => void][] = [
    [
      'two connects',
      ['connect:c2', () => state().connectTo(record('c2'))],
      ['connect:c3', () => state().connectTo(record('c3'))],
      (s) => expect(s.activeConnections).toEqual(new Set(['c1', 'c2', 'c3'])),
    ],
    [
      'a disconnect and a connect',
      ['disconnect:c1', () => state().disconnectFrom('c1')],
      ['connect:c2', () => state().connectTo(record('c2'))],
      (s) => expect(s.activeConnections).toEqual(new Set(['c2'])),
    ],
    [
      'an add and a removal',
      ['save_connection:c4', () => state().addConnection(record('c4'))],
      ['delete_connection:c1', () => state().removeConnection('c1')],
      (s) => {
        expect(s.connections.map((c) => c.id)).toEqual(['c2', 'c3', 'c4']);
        expect(s.activeConnections).toEqual(new Set());
      },
    ],
    [
      'an edit and an add',
      ['save_connection:c2', () => state().updateConnection(record('c2', { name: 'Renamed' }))],
      ['save_connection:c4', () => state().addConnection(record('c4'))],
      (s) => expect(s.connections.map((c) => c.name)).toEqual(['Connection c1', 'Renamed', 'Connection c3', 'Connection c4']),
    ],
  ];

  const orders = cases.flatMap(([label, first, second, check]) => [
    [`${label}, first one first`, first, second, check] as const,
    [`${label}, second one first`, second, first, check] as const,
  ]);

  it.each(orders)('%s', async (_label, [firstKey, firstOp], [secondKey, secondOp], check) => {
    const started = [firstOp(), secondOp()];
    gate(firstKey).open();
    // A removal disconnects after deleting; its second backend call is let through at once.
    gate('disconnect:c1').open();
    await started[0];
    gate(secondKey).open();
    await Promise.all(started);
    check(state());
  });
});
