// A backend error shown as selectable text with a button that copies it.
// Invariant: the message is rendered as text, never as markup; clipboard failures stay silent.
import { useEffect, useRef, useState } from 'react';
import { Check, Copy } from 'lucide-react';
import './CopyableError.css';

const copiedFor = 1500;

export function CopyableError({ message }: { message: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number>();
  // The clipboard may answer after the block is gone; its timer would then never be cleared.
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      window.clearTimeout(timer.current);
    };
  }, []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(message);
    } catch {
      return;
    }
    if (!mounted.current) return;
    setCopied(true);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setCopied(false), copiedFor);
  };

  return (
    <div className="copyable-error">
      <pre className="copyable-error__text" tabIndex={0} aria-label="Error details">
        {message}
      </pre>
      <button type="button" className="btn-ghost copyable-error__copy" onClick={() => void copy()}>
        {copied ? <Check size={12} aria-hidden="true" /> : <Copy size={12} aria-hidden="true" />}
        {copied ? 'Copied' : 'Copy error'}
      </button>
    </div>
  );
}
