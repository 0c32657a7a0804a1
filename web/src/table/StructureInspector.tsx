// The schema mode of a table tab: a strip of sections over one panel each. The lists come loaded
// from the table view; the inspector presents them, derives the constraints, opens related tables
// and turns the Columns section into the column editor behind its Edit button.
// Invariant: a section's panel is created the first time it is shown and then kept (hidden while
// another is current), so a filter typed in it or an open editor survives switching; the section the
// user chooses is stored on the tab, a jump to an anchor is not (the tab already holds it).
import { ArrowRightLeft, Boxes, Columns3, CornerDownLeft, KeyRound, Zap, type LucideIcon } from 'lucide-react';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { AlterTableEditor } from '../ddl/AlterTableEditor';
import type { ColumnInfo, ForeignKeyInfo, IndexInfo, ReferencedByInfo, TriggerInfo } from '../lib/records';
import { tabStore } from '../lib/tabStore';
import { ColumnsPanel } from './ColumnsPanel';
import { deriveConstraints } from './constraints';
import { ConstraintsPanel } from './ConstraintsPanel';
import { ForeignKeysPanel } from './ForeignKeysPanel';
import { IndexesPanel } from './IndexesPanel';
import { openRelatedTable } from './openRelatedTable';
import { ReferencedByPanel } from './ReferencedByPanel';
import type { TableTabFields } from './structure';
import { formatSubTab, type SchemaSection } from './subTab';
import { TriggersPanel } from './TriggersPanel';
import './StructureInspector.css';

export interface StructureInspectorProps extends TableTabFields {
  columns: ColumnInfo[];
  indexes: IndexInfo[];
  foreignKeys: ForeignKeyInfo[];
  references: ReferencedByInfo[];
  triggers: TriggerInfo[];
  /** A section to jump to; `onAnchorConsumed` is called once the jump is made. */
  focusAnchor: SchemaSection | null;
  onAnchorConsumed: () => void;
  /** Called after the inline column editor applied changes. */
  onAltered: () => void;
}

// The sections this inspector has panels for, in strip order. The partitions and statistics
// sections have none yet: a place that names them shows the first section.
const sectionIds = ['columns', 'constraints', 'indexes', 'fks', 'refs', 'triggers'] as const satisfies readonly SchemaSection[];
type ShownSection = (typeof sectionIds)[number];

const sectionLabels: Record<ShownSection, { label: string; Icon: LucideIcon }> = {
  columns: { label: 'Columns', Icon: Columns3 },
  constraints: { label: 'Constraints', Icon: KeyRound },
  indexes: { label: 'Indexes', Icon: Boxes },
  fks: { label: 'Foreign Keys', Icon: ArrowRightLeft },
  refs: { label: 'References', Icon: CornerDownLeft },
  triggers: { label: 'Triggers', Icon: Zap },
};

function sectionFor(anchor: SchemaSection | null): ShownSection {
  return (sectionIds as readonly string[]).includes(anchor ?? '') ? (anchor as ShownSection) : 'columns';
}

export function StructureInspector(props: StructureInspectorProps) {
  const { tabId, connectionId, connectionColor, database, schema, table } = props;
  const { columns, indexes, foreignKeys, references, triggers, focusAnchor, onAnchorConsumed, onAltered } = props;
  const [current, setCurrent] = useState<ShownSection>(() => sectionFor(focusAnchor));
  const [shown, setShown] = useState<ReadonlySet<ShownSection>>(() => new Set([current]));
  const [editingColumns, setEditingColumns] = useState(false);

  const show = (section: ShownSection) => {
    setCurrent(section);
    setShown((before) => (before.has(section) ? before : new Set(before).add(section)));
  };

  useEffect(() => {
    if (focusAnchor === null) return;
    show(sectionFor(focusAnchor));
    onAnchorConsumed();
  }, [focusAnchor, onAnchorConsumed]);

  const choose = (section: ShownSection) => {
    show(section);
    tabStore.getState().setTabSubTab(tabId, formatSubTab('schema', section));
  };

  const constraints = useMemo(() => deriveConstraints(table, columns, indexes, foreignKeys), [table, columns, indexes, foreignKeys]);
  const counts: Record<ShownSection, number> = {
    columns: columns.length,
    constraints: constraints.length,
    indexes: indexes.length,
    fks: foreignKeys.length,
    refs: references.length,
    triggers: triggers.length,
  };

  const place = { connectionId, connectionColor, database };
  const panels: Record<ShownSection, () => ReactNode> = {
    columns: () =>
      editingColumns ? (
        <AlterTableEditor
          connectionId={connectionId}
          database={database}
          schema={schema}
          tableName={table}
          initialColumns={columns}
          variant="inline"
          onSaved={() => {
            setEditingColumns(false);
            onAltered();
          }}
          onDiscard={() => setEditingColumns(false)}
        />
      ) : (
        <ColumnsPanel columns={columns} foreignKeys={foreignKeys} onEdit={() => setEditingColumns(true)} />
      ),
    constraints: () => <ConstraintsPanel constraints={constraints} />,
    indexes: () => <IndexesPanel indexes={indexes} />,
    fks: () => <ForeignKeysPanel foreignKeys={foreignKeys} onOpenTable={(target) => openRelatedTable(place, schema, target)} />,
    refs: () => (
      <ReferencedByPanel references={references} onOpenTable={(targetSchema, target) => openRelatedTable(place, targetSchema, target)} />
    ),
    triggers: () => <TriggersPanel triggers={triggers} />,
  };

  return (
    <div className="tv-inspector">
      <div className="tv-sections" role="tablist" aria-label="Schema sections">
        {sectionIds.map((section) => {
          const { label, Icon } = sectionLabels[section];
          const selected = section === current;
          return (
            <button
              key={section}
              type="button"
              role="tab"
              aria-selected={selected}
              className={selected ? 'tv-section tv-section-current' : 'tv-section'}
              onClick={() => choose(section)}
            >
              <Icon size={14} aria-hidden="true" />
              {label}
              {counts[section] > 0 && <span className="tv-count">{counts[section]}</span>}
            </button>
          );
        })}
      </div>
      <div className="tv-panels">
        {sectionIds
          .filter((section) => shown.has(section))
          .map((section) => (
            <div
              key={section}
              className="tv-panel"
              role="tabpanel"
              aria-label={sectionLabels[section].label}
              style={section === current ? undefined : { display: 'none' }}
            >
              {panels[section]()}
            </div>
          ))}
      </div>
    </div>
  );
}
