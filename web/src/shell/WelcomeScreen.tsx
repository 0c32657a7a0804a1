// What the main area shows while no tab is open: a greeting and the way to a first connection.
// Invariant: it holds no state; the root decides what the button opens.
import { Database, Plus } from 'lucide-react';
import './WelcomeScreen.css';

export function WelcomeScreen({ onNewConnection }: { onNewConnection: () => void }) {
  return (
    <div className="empty-state">
      <Database className="empty-state-icon" size={56} strokeWidth={1.2} aria-hidden />
      <h2>Welcome to Morvex</h2>
      <p>Connect to a database and open a table or start a new query to get started.</p>
      <button type="button" className="btn-primary empty-state-action" onClick={onNewConnection}>
        <Plus size={16} aria-hidden /> New Connection
      </button>
    </div>
  );
}
