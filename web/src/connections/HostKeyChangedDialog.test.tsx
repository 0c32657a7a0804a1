// @vitest-environment jsdom
// The host-key question answers true only through "Forget & retry"; every other way out answers false
// once, and a click beside it answers nothing.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { connectionStore, type HostKeyQuestion } from '../lib/connectionStore';
import { HostKeyChangedDialog } from './HostKeyChangedDialog';

const info = {
  host: 'bastion.example.com',
  port: 2222,
  fingerprint: 'SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8',
  knownHostsPath: '/home/ana/.morvex/known_hosts',
};

/** Puts a question into the store the way the connection store does: answering clears it first. */
function ask(connectionName: string): boolean[] {
  const answers: boolean[] = [];
  const question: HostKeyQuestion = {
    connectionName,
    info,
    resolve: (accepted) => {
      connectionStore.setState({ pendingHostKeyMismatch: null });
      answers.push(accepted);
    },
  };
  act(() => connectionStore.setState({ pendingHostKeyMismatch: question }));
  return answers;
}

afterEach(() => {
  cleanup();
  connectionStore.setState({ pendingHostKeyMismatch: null });
});

describe('HostKeyChangedDialog', () => {
  it('draws nothing while no question is pending', () => {
    render(<HostKeyChangedDialog />);
    expect(document.querySelector('.host-mismatch-overlay')).toBeNull();
  });

  it.each([
    ['Production', 'Production'],
    ['', '(unnamed)'],
  ])('names the server, connection %j as %j, the new fingerprint and the file, focus on Cancel', (name, shown) => {
    render(<HostKeyChangedDialog />);
    ask(name);
    const dialog = screen.getByRole('alertdialog', { name: 'SSH host key changed' });
    expect(dialog.querySelector('.host-mismatch-prompt__lead')?.textContent).toBe(
      'The SSH server bastion.example.com:2222 presented a different host key than the one Morvex recorded last ' +
        "time. This can happen after a legitimate key rotation, but it's also what an active man-in-the-middle " +
        'attack looks like — only continue if you recognise the new fingerprint.',
    );
    expect(dialog.querySelector('.host-mismatch-prompt__lead strong')?.textContent).toBe('bastion.example.com:2222');
    const facts = Array.from(dialog.querySelectorAll('.host-mismatch-prompt__meta > *'), (element) => element.textContent);
    expect(facts).toEqual(['Connection', shown, 'New fingerprint', info.fingerprint, 'Recorded in', info.knownHostsPath]);
    const footerCancel = dialog.querySelector('.host-mismatch-prompt__footer .btn-secondary');
    expect(document.activeElement).toBe(footerCancel);
    expect(screen.getByText('Forget & retry').className).toBe('btn-danger');
  });

  it.each([
    { way: 'Forget & retry', answer: () => userEvent.click(screen.getByText('Forget & retry')), expected: true },
    { way: 'the footer Cancel', answer: () => userEvent.click(screen.getByText('Cancel')), expected: false },
    {
      way: 'the close button',
      answer: () => userEvent.click(document.querySelector('.host-mismatch-prompt__close')!),
      expected: false,
    },
    { way: 'Escape', answer: () => userEvent.keyboard('{Escape}'), expected: false },
  ])('$way answers $expected once and closes the dialog', async ({ answer, expected }) => {
    render(<HostKeyChangedDialog />);
    const answers = ask('Production');
    await answer();
    expect(answers).toEqual([expected]);
    expect(document.querySelector('.host-mismatch-prompt')).toBeNull();
  });

  it('ignores a click on the overlay', () => {
    render(<HostKeyChangedDialog />);
    const answers = ask('Production');
    const overlay = document.querySelector('.host-mismatch-overlay')!;
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(answers).toEqual([]);
    expect(document.querySelector('.host-mismatch-prompt')).not.toBeNull();
  });
});
