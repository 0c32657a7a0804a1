// The rows of one row-returning query result in the console, editable when they are the plain columns
// of one table with its whole primary key. Entry point: `QueryResultGrid` (its props in useQueryResultGrid.ts).
// Invariant: the inputs are the console's contract; a new `result` object drops every pending edit,
// and a save that succeeded clears the edits only after the console's re-run has settled.
import { AllCommunityModule, ModuleRegistry, type GridReadyEvent } from 'ag-grid-community';
import { AgGridReact } from 'ag-grid-react';
import { ContextMenu } from '../../components/ContextMenu';
import { sharedGridOptions } from '../../grid/gridDefaults';
import { GridSearchBar } from '../../grid/rowTools/GridSearchBar';
import { RowDetailPanel } from '../../grid/viewer/RowDetailPanel';
import { displayRow, noEdits, toggledDeleted, withAddedRow } from './resultEdits';
import { rowNumberColumnId } from './resultColumns';
import { scrolledToRowEnd } from './firstRows';
import type { ResultGridRow } from './resultGridRows';
import { resultMenuItems } from './resultMenuItems';
import { ResultToolbar } from './ResultToolbar';
import { sampleValueForColumn } from './sampleValue';
import { useQueryResultGrid, type QueryResultGridProps } from './useQueryResultGrid';
import './QueryResultGrid.css';

ModuleRegistry.registerModules([AllCommunityModule]);

function NoRowsOverlay() {
  return <span className="result-no-rows">No rows</span>;
}

export function QueryResultGrid(props: QueryResultGridProps) {
  const { result, resultMode = 'results', onToggleChart, onExport, connectionId, database } = props;
  const grid = useQueryResultGrid(props);
  // Read by the markup's callbacks too, where only a local keeps its narrowed type.
  const { detailRow, menu } = grid;
  const place =
    grid.table === null
      ? null
      : { connectionId, connectionColor: grid.connectionColor, database, schema: grid.schema ?? '', table: grid.table, kind: grid.kind };
  const menuRow = menu === null ? null : grid.gridRows[menu.rowIdx];
  const detail = detailRow === null ? null : grid.gridRows[detailRow];

  return (
    // The test id is the one the console's slot for the grid has always carried; its tests find the grid by it.
    <div className="result-grid" data-testid="result-grid-slot" ref={grid.wrapper}>
      <ResultToolbar
        editable={grid.editable}
        badgeTitle={grid.editability.badgeTitle}
        saving={grid.saving}
        selectedCount={grid.selection.rows.size}
        pendingCount={grid.count}
        onAddRow={() => grid.change((current) => withAddedRow(current, grid.names.length))}
        onTestData={() =>
          grid.change((current) =>
            withAddedRow(
              current,
              grid.names.length,
              grid.names.map((name) => sampleValueForColumn(name)),
            ),
          )
        }
        onDeleteSelected={grid.deleteSelected}
        onDiscard={() => {
          grid.change(() => noEdits);
          grid.clearSelection();
        }}
        onSave={() => void grid.save()}
        chartActive={resultMode === 'chart'}
        hasRows={result.rows.length > 0}
        onToggleChart={onToggleChart}
        onExport={onExport}
        allRows={result.total_rows ?? null}
      />
      {grid.search.open && <GridSearchBar {...grid.search} placeholder="Search results..." onReveal={grid.revealMatch} />}
      <div className="result-grid-body">
        <AgGridReact<ResultGridRow>
          theme={grid.theme}
          rowData={grid.gridRows}
          // A new result's rows are all new objects: matched by id against the old ones, every row
          // would be updated one by one (with the grid's per-row events); they are set afresh instead,
          // without the jump to the top that setting rows afresh would otherwise make.
          resetRowDataOnUpdate={grid.edits === noEdits}
          suppressScrollOnNewData
          columnDefs={grid.columnDefs}
          defaultColDef={grid.defaultColDef}
          getRowId={grid.getRowId}
          getRowClass={grid.getRowClass}
          noRowsOverlayComponent={NoRowsOverlay}
          {...sharedGridOptions}
          suppressCellFocus={false}
          singleClickEdit={false}
          onGridReady={(event: GridReadyEvent<ResultGridRow>) => {
            grid.gridApi.current = event.api;
          }}
          onCellClicked={grid.onCellClicked}
          onCellContextMenu={grid.onCellContextMenu}
          onSortChanged={(event) => {
            event.api.refreshCells({ columns: [rowNumberColumnId], force: true });
            grid.readShownOrder(event.api);
          }}
          onRowDataUpdated={(event) => {
            grid.readShownOrder(event.api);
            const shown = grid.firstScreenShown.current;
            grid.firstScreenShown.current = null;
            const moved = shown !== null && event.api.getVerticalPixelRange().top !== shown.drawnAt;
            if (moved && scrolledToRowEnd(event.api, shown.rows)) event.api.ensureIndexVisible(event.api.getDisplayedRowCount() - 1, 'bottom');
          }}
        />
        {detail && detailRow !== null && (
          <RowDetailPanel
            columns={grid.columnInfo}
            row={displayRow(grid.rows, grid.edits, detailRow)}
            rowIndex={detailRow}
            onClose={() => grid.setDetailRow(null)}
            onCellChange={(colIdx, value) => grid.setCell(detailRow, colIdx, value)}
            readOnly={!grid.canEdit || detail.__isDeleted}
          />
        )}
      </div>
      {menu && menuRow && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          label="Row actions"
          onClose={() => grid.setMenu(null)}
          items={resultMenuItems(
            {
              rowIdx: menu.rowIdx,
              colIdx: menu.colIdx,
              values: displayRow(grid.rows, grid.edits, menu.rowIdx),
              inserted: menuRow.__isInserted,
              deleted: menuRow.__isDeleted,
              touched: menuRow.__touched,
            },
            {
              names: grid.names,
              columnInfo: grid.columnInfo,
              keyColumns: grid.keyColumns,
              foreignKeys: grid.metadata.foreignKeys,
              canEdit: grid.canEdit,
              selected: grid.selection.rows,
              place,
              viewJson: () => grid.setDetailRow(menu.rowIdx),
              setNull: () => grid.setCell(menu.rowIdx, menu.colIdx, null),
              deleteSelected: grid.deleteSelected,
              toggleDelete: () => grid.change((current) => toggledDeleted(current, menu.rowIdx)),
            },
          )}
        />
      )}
    </div>
  );
}
