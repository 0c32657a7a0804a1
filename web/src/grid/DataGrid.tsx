// A table's rows, 50 to a page, sorted and filtered by the database and edited as one change set.
// Invariant: the inputs are the table view's contract; a change of `structureVersion` means the
// table's columns, keys or rows changed behind the grid's back. Only the newest load is shown, and
// auto refresh never starts while another load of this grid is running.
import { AllCommunityModule, ModuleRegistry } from 'ag-grid-community';
import { AgGridReact } from 'ag-grid-react';
import { Copy, Zap } from 'lucide-react';
import { dataGridTheme } from './dataGridTheme';
import { sharedGridOptions } from './gridDefaults';
import { EditToolbar } from './editing/EditToolbar';
import { editingMenuItems } from './editing/editingMenuItems';
import { FilterBar } from './filter/FilterBar';
import { GridErrorBanner } from './GridErrorBanner';
import { GridLoadState } from './GridLoadState';
import { GridPagination } from './GridPagination';
import type { DataGridRow } from './gridRows';
import { ColumnOrganizer } from './tools/ColumnOrganizer';
import { ExplainPanel } from './tools/ExplainPanel';
import { gridQueryText } from './tools/explainQueryText';
import { exportTable } from './tools/exportFlows';
import { ExportMenu } from './tools/ExportMenu';
import { GridToolbar } from './GridToolbar';
import { copyRowsAsSql } from './rowTools/copyRowsAsSql';
import { GridContextMenu } from './rowTools/GridContextMenu';
import { GridSearchBar } from './rowTools/GridSearchBar';
import { RowDetailPanel } from './viewer/RowDetailPanel';
import { useDataGrid, type DataGridProps } from './useDataGrid';
import './DataGrid.css';

ModuleRegistry.registerModules([AllCommunityModule]);

const rowSelection = { mode: 'multiRow', checkboxes: false, headerCheckbox: false, enableClickSelection: false } as const;

export function DataGrid({ tabId, connectionId, database, schema, table, hideTitle = false, isActive = true, structureVersion = 0 }: DataGridProps) {
  const grid = useDataGrid({ tabId, connectionId, database, schema, table, isActive, structureVersion });
  // Read by the markup's callbacks too, where only a local keeps its narrowed type.
  const { result, contextMenu } = grid;
  if (!result) return <GridLoadState error={grid.loading ? null : grid.loadError} onRetry={() => void grid.load(false)} />;

  const detailShown = grid.detailRow === null ? undefined : grid.changeSet.shownRows[grid.detailRow];
  const menuRow = contextMenu ? grid.changeSet.shownRows[contextMenu.rowIdx] : undefined;
  const bannerText = grid.changeSet.saveError ?? grid.loadError;
  return (
    <div className="data-grid-container">
      <GridToolbar
        database={database}
        schema={schema}
        table={table}
        hideTitle={hideTitle}
        filterApplied={grid.appliedFilter !== null}
        filterBarOpen={grid.filterBarOpen}
        onToggleFilter={() => grid.setFilterBarOpen((open) => !open)}
        onRefresh={grid.refreshNow}
        refreshSeconds={grid.refreshSeconds}
        onRefreshSecondsChange={grid.setRefreshSeconds}
        trailing={
          <>
            <button
              type="button"
              className="toolbar-button"
              title="Copy all rows as INSERT statements"
              aria-label="Copy as SQL"
              onClick={() => void copyRowsAsSql(grid.dbType, schema, table, result.columns, grid.changeSet.shownRows)}
            >
              <Copy size={14} aria-hidden="true" />
              <span className="grid-toolbar-label">Copy as SQL</span>
            </button>
            <EditToolbar changeSet={grid.changeSet} selectedKeys={grid.selectedKeys} onRowsAdded={grid.scrollToTop} onSelectionCleared={grid.clearSelection} />
            <ColumnOrganizer
              columns={result.columns}
              settings={grid.columnSettings}
              onChange={grid.changeColumnSettings}
              foreignKeyColumns={grid.foreignKeyColumns}
            />
            <ExportMenu onExport={(format) => void exportTable({ connectionId, database, schema, table, filter: grid.appliedFilter }, format)} />
            <button
              type="button"
              className={`toolbar-button${grid.explainSql !== null ? ' active-filter' : ''}`}
              title="Explain current query"
              aria-label="Explain"
              aria-pressed={grid.explainSql !== null}
              onClick={() =>
                grid.setExplainSql((open) =>
                  open !== null ? null : gridQueryText(grid.dbType, { schema, table, filter: grid.appliedFilter, sort: grid.sort, page: grid.page }),
                )
              }
            >
              <Zap size={14} aria-hidden="true" />
              <span className="grid-toolbar-label">Explain</span>
            </button>
          </>
        }
      />
      {grid.filterBarOpen && (
        <FilterBar
          columns={result.columns}
          conditions={grid.filterConditions}
          onConditionsChange={grid.setFilterConditions}
          onApply={grid.applyFilter}
          onClose={() => grid.setFilterBarOpen(false)}
          dbType={grid.dbType}
        />
      )}
      {bannerText && (
        <GridErrorBanner
          text={bannerText}
          onDismiss={() => {
            grid.changeSet.clearSaveError();
            grid.loader.clearLoadError();
          }}
        />
      )}
      {grid.search.open && <GridSearchBar {...grid.search} onReveal={grid.revealMatch} />}
      <div className={`grid-body${grid.loading ? ' grid-body-loading' : ''}`} ref={grid.gridHost}>
        {(grid.busy || grid.loading) && <div className="grid-progress" aria-hidden="true" />}
        <AgGridReact<DataGridRow>
          theme={dataGridTheme}
          rowData={grid.body}
          pinnedTopRowData={grid.pinned}
          columnDefs={grid.columnDefs}
          defaultColDef={grid.defaultColDef}
          rowClassRules={grid.rowClasses}
          getRowId={({ data }) => data.__pkKey}
          rowSelection={rowSelection}
          {...sharedGridOptions}
          ensureDomOrder
          onGridReady={grid.onGridReady}
          onSortChanged={grid.onSortChanged}
          onCellClicked={grid.onCellClicked}
          onSelectionChanged={grid.onSelectionChanged}
          onCellKeyDown={grid.onCellKeyDown}
          onCellContextMenu={grid.onCellContextMenu}
        />
        {detailShown && (
          <RowDetailPanel
            columns={result.columns}
            row={detailShown.values}
            rowIndex={detailShown.index}
            rowKey={detailShown.key}
            onClose={() => grid.setDetailRow(null)}
            onCellChange={(colIdx, value) => grid.changeSet.setCell(detailShown.index, colIdx, value)}
            readOnly={grid.readOnly || (detailShown.deleted && !detailShown.inserted)}
          />
        )}
      </div>
      <GridPagination total={result.total} page={grid.page} received={result.rows.length} loading={grid.loading} onPage={grid.goToPage} />
      {grid.explainSql !== null && (
        <ExplainPanel connectionId={connectionId} database={database} sql={grid.explainSql} onClose={() => grid.setExplainSql(null)} />
      )}
      {menuRow && contextMenu && (
        <GridContextMenu
          x={contextMenu.x}
          y={contextMenu.y}
          row={menuRow}
          colIdx={contextMenu.colIdx}
          columns={result.columns}
          foreignKeys={grid.foreignKeys}
          editingItems={editingMenuItems(grid.changeSet, {
            rowIdx: contextMenu.rowIdx,
            colIdx: contextMenu.colIdx,
            columns: result.columns,
            selectedKeys: grid.selectedKeys,
            clearSelection: grid.clearSelection,
            closeViewer: () => grid.setDetailRow(null),
          })}
          onViewJson={() => grid.setDetailRow(contextMenu.rowIdx)}
          onClose={() => grid.setContextMenu(null)}
          place={{ connectionId, connectionColor: grid.connectionColor, database, schema, table, kind: grid.dbType }}
        />
      )}
      {grid.changeSet.guardDialog}
    </div>
  );
}
