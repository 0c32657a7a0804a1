// The Triggers section: each trigger's name, timing, event and table.
import type { TriggerInfo } from '../lib/records';
import { InspectorTable, type HeaderCell } from './InspectorTable';

const headers: HeaderCell[] = [{ label: 'Name' }, { label: 'Timing' }, { label: 'Event' }, { label: 'Table' }];

export function TriggersPanel({ triggers }: { triggers: readonly TriggerInfo[] }) {
  const rows = triggers.map((trigger, position) => (
    <tr key={position}>
      <td className="tv-name">{trigger.name}</td>
      <td>{trigger.timing}</td>
      <td>{trigger.event}</td>
      <td className="tv-type">{trigger.table_name}</td>
    </tr>
  ));
  return <InspectorTable headers={headers} emptyText="No triggers" rows={rows} />;
}
