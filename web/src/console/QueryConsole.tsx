// The query console view, loaded lazily with the code editor. For now it shows the editor only.
import { ReadOnlyEditor } from '../editor/ReadOnlyEditor';

export function QueryConsole() {
  return <ReadOnlyEditor text="-- Query console" />;
}
