// The schema mode of a table tab: a strip of sections over one panel each. The lists come loaded
// from the table view; the inspector presents them, derives the constraints, opens related tables
// and turns the Columns section into the column editor behind its Edit button; it hosts the
// partitions panel of a partitioned table and the table's statistics.
// Invariant: a section's panel is created the first time it is shown and then kept (hidden while
// another is current), so a filter typed in it, an open editor or a loaded partitions list survives
// switching; the section the user chooses is stored on the tab, a jump to an anchor is not (the tab
// already holds it).
import { ArrowRightLeft, Boxes, ChartColumn, Columns3, CornerDownLeft, GitBranch, KeyRound, Zap, type LucideIcon } from 'lucide-react';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { AlterTableEditor } from '../ddl/AlterTableEditor';
import type { ColumnInfo, ForeignKeyInfo, IndexInfo, ReferencedByInfo, TableInfo, TriggerInfo } from '../lib/records';
import { tabStore } from '../lib/tabStore';
import { ColumnsPanel } from './ColumnsPanel';
import { deriveConstraints } from './constraints';
import { ConstraintsPanel } from './ConstraintsPanel';
import { ForeignKeysPanel } from './ForeignKeysPanel';
import { IndexesPanel } from './IndexesPanel';
import { openRelatedTable } from './openRelatedTable';
import { PartitionsPanel } from './partitions/PartitionsPanel';
import { ReferencedByPanel } from './ReferencedByPanel';
import type { TableTabFields } from './structure';
import { TableStatsView } from './stats/TableStatsView';
import { formatSubTab, schemaSections, type SchemaSection } from './subTab';
import { TriggersPanel } from './TriggersPanel';
import './StructureInspector.css';

export interface StructureInspectorProps extends TableTabFields {
  columns: ColumnInfo[];
  indexes: IndexInfo[];
  foreignKeys: ForeignKeyInfo[];
  references: ReferencedByInfo[];
  triggers: TriggerInfo[];
  /** The table's listing entry; a partition strategy there gives the Partitions section. */
  tableMeta: TableInfo | null;
  /** A section to jump to; `onAnchorConsumed` is called once the jump is made. */
  focusAnchor: SchemaSection | null;
  onAnchorConsumed: () => void;
  /** Called after the inline column editor applied changes. */
  onAltered: () => void;
}

// Every section, in strip order; Partitions exists only for a partitioned table.
type ShownSection = SchemaSection;

const sectionLabels: Record<ShownSection, { label: string; Icon: LucideIcon }> = {
  columns: { label: 'Columns', Icon: Columns3 },
  constraints: { label: 'Constraints', Icon: KeyRound },
  indexes: { label: 'Indexes', Icon: Boxes },
  fks: { label: 'Foreign Keys', Icon: ArrowRightLeft },
  refs: { label: 'References', Icon: CornerDownLeft },
  triggers: { label: 'Triggers', Icon: Zap },
  partitions: { label: 'Partitions', Icon: GitBranch },
  stats: { label: 'Statistics', Icon: ChartColumn },
};

/** The section an anchor shows: Columns for none, and for Partitions of a table that has none. */
function sectionFor(anchor: SchemaSection | null, partitioned: boolean): ShownSection {
  if (anchor === null || (anchor === 'partitions' && !partitioned)) return 'columns';
  return anchor;
}

export function StructureInspector(props: StructureInspectorProps) {
  const { tabId, connectionId, connectionColor, database, schema, table } = props;
  const { columns, indexes, foreignKeys, references, triggers, tableMeta, focusAnchor, onAnchorConsumed, onAltered } = props;
  const partitioned = Boolean(tableMeta?.partition_strategy);
  const sectionIds = schemaSections.filter((section) => section !== 'partitions' || partitioned);
  const [chosen, setCurrent] = useState<ShownSection>(() => sectionFor(focusAnchor, partitioned));
  // A Partitions section of a table that turns out not to be partitioned shows Columns, unstored.
  const current = sectionFor(chosen, partitioned);
  const [shown, setShown] = useState<ReadonlySet<ShownSection>>(() => new Set([current]));
  const [editingColumns, setEditingColumns] = useState(false);

  const show = (section: ShownSection) => {
    setCurrent(section);
    setShown((before) => (before.has(section) ? before : new Set(before).add(section)));
  };

  useEffect(() => {
    if (focusAnchor === null) return;
    // The listing entry may arrive after the anchor: a Partitions anchor is kept until it does.
    show(focusAnchor);
    onAnchorConsumed();
  }, [focusAnchor, onAnchorConsumed]);

  const choose = (section: ShownSection) => {
    show(section);
    tabStore.getState().setTabSubTab(tabId, formatSubTab('schema', section));
  };

  const constraints = useMemo(() => deriveConstraints(table, columns, indexes, foreignKeys), [table, columns, indexes, foreignKeys]);
  // Partitions and Statistics never show a count.
  const counts: Record<ShownSection, number> = {
    columns: columns.length,
    constraints: constraints.length,
    indexes: indexes.length,
    fks: foreignKeys.length,
    refs: references.length,
    triggers: triggers.length,
    partitions: 0,
    stats: 0,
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
    refs: () => <ReferencedByPanel references={references} onOpenTable={(targetSchema, target) => openRelatedTable(place, targetSchema, target)} />,
    triggers: () => <TriggersPanel triggers={triggers} />,
    partitions: () => <PartitionsPanel connectionId={connectionId} connectionColor={connectionColor} database={database} schema={schema} parent={table} />,
    stats: () => <TableStatsView connectionId={connectionId} database={database} schema={schema} table={table} embedded />,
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
          .filter((section) => shown.has(section) || section === current)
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
