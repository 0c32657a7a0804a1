// The rows of one row-returning query result in the console, editable when they are the plain columns
// of one table with its whole primary key. Entry point: `QueryResultGrid` (props below).
// Invariant: the inputs are the console's contract; a new `result` object drops every pending edit,
// and a save that succeeded clears the edits only after the console's re-run has settled.
import { AllCommunityModule, ModuleRegistry, type GridReadyEvent } from 'ag-grid-community';
import { AgGridReact } from 'ag-grid-react';
import { ContextMenu } from '../../components/ContextMenu';
import { sharedGridOptions } from '../../grid/gridDefaults';
import { GridSearchBar } from '../../grid/rowTools/GridSearchBar';
import { RowDetailPanel } from '../../grid/viewer/RowDetailPanel';
import type { ExportFormat } from '../../grid/tools/exportFormats';
import type { QueryResult } from '../../lib/records';
import { displayRow, noEdits, toggledDeleted, withAddedRow } from './resultEdits';
import { rowNumberColumnId } from './resultColumns';
import { scrolledToRowEnd } from './firstRows';
import type { ResultGridRow } from './resultGridRows';
import { resultMenuItems } from './resultMenuItems';
import { ResultToolbar } from './ResultToolbar';
import { sampleValueForColumn } from './sampleValue';
import { useQueryResultGrid } from './useQueryResultGrid';
import './QueryResultGrid.css';

ModuleRegistry.registerModules([AllCommunityModule]);

export interface SourceTable {
  schema: string;
  table: string;
}

export interface QueryResultGridProps {
  result: QueryResult;
  /** "chart" shows the chart button active. */
  resultMode?: 'results' | 'chart';
  onToggleChart?: () => void;
  /** Exports the whole result (the console re-runs a cut-short one on the backend). */
  onExport?: (format: ExportFormat) => void;
  connectionId: string;
  database: string;
  /**
   * The one table the statement reads, resolved in the catalog; null leaves the grid read-only. A new
   * object (one per run) has the table's columns and keys read again; keep it while nothing changed.
   */
  sourceTable: SourceTable | null;
  /** Why a single-table statement's table could not be resolved; shown on the read-only badge. */
  sourceTableNote?: string | null;
  /** Runs the last statement again (after saved edits); settles when its result is shown. */
  onReExecute: () => Promise<void>;
  tabId: string;
  isActive?: boolean;
}

function NoRowsOverlay() {
  return <span className="result-no-rows">No rows</span>;
}

export function QueryResultGrid({
  result,
  resultMode = 'results',
  onToggleChart,
  onExport,
  connectionId,
  database,
  sourceTable,
  sourceTableNote,
  onReExecute,
  tabId,
  isActive = true,
}: QueryResultGridProps) {
  const {
    kind,
    connectionColor,
    theme,
    schema,
    table,
    metadata,
    names,
    rows,
    columnInfo,
    editability,
    editable,
    keyColumns,
    edits,
    selection,
    detailRow,
    setDetailRow,
    menu,
    setMenu,
    saving,
    gridApi,
    wrapper,
    canEdit,
    change,
    setCell,
    count,
    gridRows,
    firstScreenShown,
    readShownOrder,
    search,
    columnDefs,
    defaultColDef,
    getRowId,
    getRowClass,
    clearSelection,
    deleteSelected,
    onCellClicked,
    onCellContextMenu,
    revealMatch,
    save,
  } = useQueryResultGrid({ result, connectionId, database, sourceTable, sourceTableNote, onReExecute, tabId, isActive });
  const place = table === null ? null : { connectionId, connectionColor, database, schema: schema ?? '', table, kind };
  const menuRow = menu === null ? null : gridRows[menu.rowIdx];
  const detail = detailRow === null ? null : gridRows[detailRow];

  return (
    // The test id is the one the console's slot for the grid has always carried; its tests find the grid by it.
    <div className="result-grid" data-testid="result-grid-slot" ref={wrapper}>
      <ResultToolbar
        editable={editable}
        badgeTitle={editability.badgeTitle}
        saving={saving}
        selectedCount={selection.rows.size}
        pendingCount={count}
        onAddRow={() => change((current) => withAddedRow(current, names.length))}
        onTestData={() =>
          change((current) =>
            withAddedRow(
              current,
              names.length,
              names.map((name) => sampleValueForColumn(name)),
            ),
          )
        }
        onDeleteSelected={deleteSelected}
        onDiscard={() => {
          change(() => noEdits);
          clearSelection();
        }}
        onSave={() => void save()}
        chartActive={resultMode === 'chart'}
        hasRows={result.rows.length > 0}
        onToggleChart={onToggleChart}
        onExport={onExport}
        allRows={result.total_rows ?? null}
      />
      {search.open && <GridSearchBar {...search} placeholder="Search results..." onReveal={revealMatch} />}
      <div className="result-grid-body">
        <AgGridReact<ResultGridRow>
          theme={theme}
          rowData={gridRows}
          // A new result's rows are all new objects: matched by id against the old ones, every row
          // would be updated one by one (with the grid's per-row events); they are set afresh instead,
          // without the jump to the top that setting rows afresh would otherwise make.
          resetRowDataOnUpdate={edits === noEdits}
          suppressScrollOnNewData
          columnDefs={columnDefs}
          defaultColDef={defaultColDef}
          getRowId={getRowId}
          getRowClass={getRowClass}
          noRowsOverlayComponent={NoRowsOverlay}
          {...sharedGridOptions}
          suppressCellFocus={false}
          singleClickEdit={false}
          onGridReady={(event: GridReadyEvent<ResultGridRow>) => {
            gridApi.current = event.api;
          }}
          onCellClicked={onCellClicked}
          onCellContextMenu={onCellContextMenu}
          onSortChanged={(event) => {
            event.api.refreshCells({ columns: [rowNumberColumnId], force: true });
            readShownOrder(event.api);
          }}
          onRowDataUpdated={(event) => {
            readShownOrder(event.api);
            const shown = firstScreenShown.current;
            firstScreenShown.current = null;
            const moved = shown !== null && event.api.getVerticalPixelRange().top !== shown.drawnAt;
            if (moved && scrolledToRowEnd(event.api, shown.rows)) event.api.ensureIndexVisible(event.api.getDisplayedRowCount() - 1, 'bottom');
          }}
        />
        {detail && detailRow !== null && (
          <RowDetailPanel
            columns={columnInfo}
            row={displayRow(rows, edits, detailRow)}
            rowIndex={detailRow}
            onClose={() => setDetailRow(null)}
            onCellChange={(colIdx, value) => setCell(detailRow, colIdx, value)}
            readOnly={!canEdit || detail.__isDeleted}
          />
        )}
      </div>
      {menu && menuRow && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          label="Row actions"
          onClose={() => setMenu(null)}
          items={resultMenuItems(
            {
              rowIdx: menu.rowIdx,
              colIdx: menu.colIdx,
              values: displayRow(rows, edits, menu.rowIdx),
              inserted: menuRow.__isInserted,
              deleted: menuRow.__isDeleted,
              touched: menuRow.__touched,
            },
            {
              names,
              columnInfo,
              keyColumns,
              foreignKeys: metadata.foreignKeys,
              canEdit,
              selected: selection.rows,
              place,
              viewJson: () => setDetailRow(menu.rowIdx),
              setNull: () => setCell(menu.rowIdx, menu.colIdx, null),
              deleteSelected,
              toggleDelete: () => change((current) => toggledDeleted(current, menu.rowIdx)),
            },
          )}
        />
      )}
    </div>
  );
}
