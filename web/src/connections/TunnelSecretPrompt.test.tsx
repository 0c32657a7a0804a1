// @vitest-environment jsdom
// The tunnel credential prompt answers the store's question exactly once, with the typed text or a
// cancellation, and never carries text typed for one question over to the next.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Dialog } from '../components/Dialog';
import { connectionStore, type PassphrasePrompt } from '../lib/connectionStore';
import { TunnelSecretPrompt } from './TunnelSecretPrompt';

type Answer = { text: string } | { cancelled: string };

/** Puts a question into the store the way the connection store does: answering clears it first. */
function ask(fields: Partial<PassphrasePrompt> = {}): Answer[] {
  const answers: Answer[] = [];
  const clear = () => connectionStore.setState({ pendingPassphrasePrompt: null });
  const question: PassphrasePrompt = {
    connectionName: 'Production',
    kind: 'password',
    keyPath: '',
    sshTarget: 'deploy@bastion.example.com',
    ...fields,
    resolve: (text) => {
      clear();
      answers.push({ text });
    },
    reject: (error) => {
      clear();
      answers.push({ cancelled: error.message });
    },
  };
  act(() => connectionStore.setState({ pendingPassphrasePrompt: question }));
  return answers;
}

const input = () => document.querySelector<HTMLInputElement>('.passphrase-prompt__input')!;
const facts = () => Array.from(document.querySelectorAll('.passphrase-prompt__meta > *'), (element) => element.textContent);

afterEach(() => {
  cleanup();
  connectionStore.setState({ pendingPassphrasePrompt: null });
});

describe('TunnelSecretPrompt', () => {
  it('draws nothing while no question is pending', () => {
    render(<TunnelSecretPrompt />);
    expect(document.querySelector('.passphrase-prompt-overlay')).toBeNull();
  });

  it.each([
    {
      question: { kind: 'password', connectionName: 'Production', sshTarget: 'deploy@bastion.example.com' },
      title: 'SSH password',
      lead: "Enter the SSH password for this connection's tunnel. It is not saved.",
      facts: ['Connection', 'Production', 'SSH login', 'deploy@bastion.example.com'],
      field: ['SSH password', 'Password'],
    },
    {
      question: { kind: 'password', connectionName: '', sshTarget: undefined },
      title: 'SSH password',
      lead: "Enter the SSH password for this connection's tunnel. It is not saved.",
      facts: ['Connection', '(unnamed)', 'SSH login', '(unspecified)'],
      field: ['SSH password', 'Password'],
    },
    {
      question: { kind: 'passphrase', connectionName: 'Staging', keyPath: '/home/ana/.ssh/id_ed25519', sshTarget: undefined },
      title: 'SSH key passphrase',
      lead: "Enter the passphrase for this connection's SSH identity file.",
      facts: ['Connection', 'Staging', 'Identity file', '/home/ana/.ssh/id_ed25519'],
      field: ['Key passphrase', 'Passphrase (leave blank if the key is unencrypted)'],
    },
    {
      question: { kind: 'passphrase', connectionName: '', keyPath: '', sshTarget: undefined },
      title: 'SSH key passphrase',
      lead: "Enter the passphrase for this connection's SSH identity file.",
      facts: ['Connection', '(unnamed)', 'Identity file', '(unspecified)'],
      field: ['Key passphrase', 'Passphrase (leave blank if the key is unencrypted)'],
    },
  ] as const)('asks for the $title of $question.connectionName with the focus in the field', (row) => {
    render(<TunnelSecretPrompt />);
    ask(row.question);
    expect(screen.getByRole('dialog', { name: row.title })).toBeTruthy();
    expect(screen.getByText(row.lead)).toBeTruthy();
    expect(facts()).toEqual(row.facts);
    const [name, placeholder] = row.field;
    expect(screen.getByLabelText(name, { selector: 'input' })).toBe(input());
    expect([input().type, input().placeholder, input().autocomplete]).toEqual(['password', placeholder, 'off']);
    expect(document.activeElement).toBe(input());
  });

  it.each([
    {
      way: 'Continue after typing',
      typed: 's3cret pass',
      answer: async () => userEvent.click(screen.getByText('Continue')),
      expected: { text: 's3cret pass' },
    },
    { way: 'Enter in an empty field', typed: '', answer: async () => userEvent.keyboard('{Enter}'), expected: { text: '' } },
    { way: 'Escape', typed: 'half typed', answer: async () => userEvent.keyboard('{Escape}'), expected: { cancelled: 'Passphrase prompt cancelled' } },
    {
      way: 'the footer Cancel',
      typed: 'x',
      answer: async () => userEvent.click(screen.getByText('Cancel')),
      expected: { cancelled: 'Passphrase prompt cancelled' },
    },
    {
      way: 'the close button',
      typed: '',
      answer: async () => userEvent.click(document.querySelector('.passphrase-prompt__close')!),
      expected: { cancelled: 'Passphrase prompt cancelled' },
    },
  ])('$way answers once and closes the prompt', async ({ typed, answer, expected }) => {
    render(<TunnelSecretPrompt />);
    const answers = ask({ kind: 'passphrase', keyPath: '~/.ssh/id_rsa' });
    if (typed) await userEvent.type(input(), typed);
    await answer();
    expect(answers).toEqual([expected]);
    expect(document.querySelector('.passphrase-prompt')).toBeNull();
  });

  it('ignores a click on the overlay', () => {
    render(<TunnelSecretPrompt />);
    const answers = ask();
    const overlay = document.querySelector('.passphrase-prompt-overlay')!;
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(answers).toEqual([]);
    expect(document.querySelector('.passphrase-prompt')).not.toBeNull();
  });

  it('empties the field when a second question replaces the first, and answers only the second', async () => {
    render(<TunnelSecretPrompt />);
    const first = ask({ connectionName: 'First' });
    await userEvent.type(input(), 'typed for the first');
    const second = ask({ connectionName: 'Second', kind: 'passphrase', keyPath: '/keys/second' });
    expect(input().value).toBe('');
    expect(facts()[1]).toBe('Second');
    await userEvent.click(screen.getByText('Continue'));
    expect(first).toEqual([]);
    expect(second).toEqual([{ text: '' }]);
  });

  it('Escape cancels only the prompt when it opened over another dialog', async () => {
    const behindClosed = vi.fn();
    render(
      <>
        <Dialog onClose={behindClosed} label="Connection">
          <button type="button">Test Connection</button>
        </Dialog>
        <TunnelSecretPrompt />
      </>,
    );
    const answers = ask();
    await userEvent.keyboard('{Escape}');
    expect(answers).toEqual([{ cancelled: 'Passphrase prompt cancelled' }]);
    expect(behindClosed).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog', { name: 'Connection' })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByText('Test Connection'));
  });
});
