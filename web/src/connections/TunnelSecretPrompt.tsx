// Asks for the SSH password or identity-file passphrase of a connection being opened or tested, answering
// the question the connection store holds in `pendingPassphrasePrompt`.
// Invariant: every question is answered exactly once, through its own resolve or reject; the typed text
// is never kept past the question it was typed for.
import { useId, useRef, useState } from 'react';
import { Key, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { connectionStore, passphrasePromptCancelled, type PassphrasePrompt } from '../lib/connectionStore';
import './sshDialogs.css';
import './TunnelSecretPrompt.css';

const texts = {
  password: {
    title: 'SSH password',
    lead: "Enter the SSH password for this connection's tunnel. It is not saved.",
    targetLabel: 'SSH login',
    placeholder: 'Password',
    inputName: 'SSH password',
  },
  passphrase: {
    title: 'SSH key passphrase',
    lead: "Enter the passphrase for this connection's SSH identity file.",
    targetLabel: 'Identity file',
    placeholder: 'Passphrase (leave blank if the key is unencrypted)',
    inputName: 'Key passphrase',
  },
} as const;

// The connection store recognises a cancelled question by this text ("prompt cancelled").
export function TunnelSecretPrompt() {
  const prompt = connectionStore((state) => state.pendingPassphrasePrompt);
  const [typed, setTyped] = useState('');
  // A new question empties the field before it is drawn, so no text typed for another one shows.
  const [askedFor, setAskedFor] = useState<PassphrasePrompt | null>(prompt);
  if (askedFor !== prompt) {
    setAskedFor(prompt);
    setTyped('');
  }
  const titleId = useId();
  const inputRef = useRef<HTMLInputElement>(null);
  if (!prompt) return null;

  const text = texts[prompt.kind];
  const target = prompt.kind === 'password' ? prompt.sshTarget : prompt.keyPath;
  const cancel = () => prompt.reject(new Error(passphrasePromptCancelled));

  return (
    <Dialog
      as="form"
      portal
      className="passphrase-prompt"
      overlayClassName="passphrase-prompt-overlay"
      labelledBy={titleId}
      closeOnOverlayClick={false}
      initialFocusRef={inputRef}
      onClose={cancel}
      onSubmit={() => prompt.resolve(typed)}
    >
      <div className="passphrase-prompt__header">
        <h2 className="passphrase-prompt__title" id={titleId}>
          <Key size={14} aria-hidden="true" />
          {text.title}
        </h2>
        <button type="button" className="passphrase-prompt__close" aria-label="Cancel" data-dialog-close onClick={cancel}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="passphrase-prompt__body">
        <p className="passphrase-prompt__lead">{text.lead}</p>
        <dl className="passphrase-prompt__meta">
          <dt>Connection</dt>
          <dd>{prompt.connectionName.trim() || '(unnamed)'}</dd>
          <dt>{text.targetLabel}</dt>
          <dd className="passphrase-prompt__path">{target || '(unspecified)'}</dd>
        </dl>
        <input
          ref={inputRef}
          type="password"
          className="passphrase-prompt__input"
          placeholder={text.placeholder}
          aria-label={text.inputName}
          autoComplete="off"
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
        />
      </div>
      <div className="passphrase-prompt__footer">
        <button type="button" className="btn-secondary" onClick={cancel}>
          Cancel
        </button>
        <button type="submit" className="btn-primary">
          Continue
        </button>
      </div>
    </Dialog>
  );
}
