// The DDL viewer, loaded lazily with the code editor. For now it shows the editor only.
import { ReadOnlyEditor } from '../editor/ReadOnlyEditor';

export function DDLViewer() {
  return <ReadOnlyEditor text="-- DDL viewer" />;
}
