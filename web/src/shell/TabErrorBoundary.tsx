// Keeps a view that throws while rendering inside its own tab: the tab shows what was thrown and a
// button that mounts the view afresh, while the tab bar, the explorer and the other tabs go on.
// Invariant: the thrown text is rendered as text, never as markup.
import { Component, type ReactNode } from 'react';
import { RotateCw, TriangleAlert } from 'lucide-react';
import { CopyableError } from '../components/CopyableError';
import './TabErrorBoundary.css';

interface TabErrorBoundaryProps {
  /** The tab's title, named in the message. */
  title: string;
  children: ReactNode;
}

interface TabErrorBoundaryState {
  failure: string | null;
  /** Changes on each reload, so the view is mounted anew rather than re-rendered with its old state. */
  generation: number;
}

function failureText(thrown: unknown): string {
  if (thrown instanceof Error) return thrown.message || thrown.name;
  return String(thrown);
}

export class TabErrorBoundary extends Component<TabErrorBoundaryProps, TabErrorBoundaryState> {
  state: TabErrorBoundaryState = { failure: null, generation: 0 };

  static getDerivedStateFromError(thrown: unknown): Partial<TabErrorBoundaryState> {
    return { failure: failureText(thrown) };
  }

  private reload = () => {
    this.setState(({ generation }) => ({ failure: null, generation: generation + 1 }));
  };

  render() {
    const { failure, generation } = this.state;
    if (failure === null) return <TabViewGeneration key={generation}>{this.props.children}</TabViewGeneration>;
    return (
      <div className="tab-error" role="alert">
        <div className="tab-error__heading">
          <TriangleAlert size={18} aria-hidden="true" />
          <span>This tab stopped working: {this.props.title}</span>
        </div>
        <CopyableError message={failure} />
        <button type="button" className="btn-primary tab-error__reload" onClick={this.reload}>
          <RotateCw size={14} aria-hidden="true" />
          Reload tab
        </button>
      </div>
    );
  }
}

// A keyed wrapper: a new key unmounts the whole subtree below it.
function TabViewGeneration({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
