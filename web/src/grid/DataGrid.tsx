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
import { useDataGrid } from './useDataGrid';
import './DataGrid.css';

ModuleRegistry.registerModules([AllCommunityModule]);

export interface DataGridProps {
  tabId: string;
  connectionId: string;
  database: string;
  schema: string;
  table: string;
  /** Hides the table name at the left of the toolbar (the table view shows it in its header). */
  hideTitle?: boolean;
  /** The grid is on screen: its tab is the active one and its data mode is shown. */
  isActive?: boolean;
  /** Raised by the table view when the table's structure or its data version changes. */
  structureVersion?: number;
}

const rowSelection = { mode: 'multiRow', checkboxes: false, headerCheckbox: false, enableClickSelection: false } as const;

export function DataGrid({ tabId, connectionId, database, schema, table, hideTitle = false, isActive = true, structureVersion = 0 }: DataGridProps) {
  const {
    dbType,
    connectionColor,
    page,
    sort,
    appliedFilter,
    filterConditions,
    setFilterConditions,
    filterBarOpen,
    setFilterBarOpen,
    detailRow,
    setDetailRow,
    contextMenu,
    setContextMenu,
    selectedKeys,
    refreshSeconds,
    setRefreshSeconds,
    columnSettings,
    explainSql,
    setExplainSql,
    gridHost,
    loader,
    result,
    loading,
    loadError,
    busy,
    load,
    changeSet,
    readOnly,
    body,
    pinned,
    changeColumnSettings,
    search,
    foreignKeys,
    columnDefs,
    foreignKeyColumns,
    defaultColDef,
    rowClasses,
    onSortChanged,
    onCellClicked,
    onSelectionChanged,
    clearSelection,
    onCellKeyDown,
    scrollToTop,
    revealMatch,
    onCellContextMenu,
    applyFilter,
    goToPage,
    refreshNow,
    onGridReady,
  } = useDataGrid({ tabId, connectionId, database, schema, table, isActive, structureVersion });
  if (!result) return <GridLoadState error={loading ? null : loadError} onRetry={() => void load(false)} />;

  const detailShown = detailRow === null ? undefined : changeSet.shownRows[detailRow];
  const menuRow = contextMenu ? changeSet.shownRows[contextMenu.rowIdx] : undefined;
  const bannerText = changeSet.saveError ?? loadError;
  return (
    <div className="data-grid-container">
      <GridToolbar
        database={database}
        schema={schema}
        table={table}
        hideTitle={hideTitle}
        filterApplied={appliedFilter !== null}
        filterBarOpen={filterBarOpen}
        onToggleFilter={() => setFilterBarOpen((open) => !open)}
        onRefresh={refreshNow}
        refreshSeconds={refreshSeconds}
        onRefreshSecondsChange={setRefreshSeconds}
        trailing={
          <>
            <button
              type="button"
              className="toolbar-button"
              title="Copy all rows as INSERT statements"
              aria-label="Copy as SQL"
              onClick={() => void copyRowsAsSql(dbType, schema, table, result.columns, changeSet.shownRows)}
            >
              <Copy size={14} aria-hidden="true" />
              <span className="grid-toolbar-label">Copy as SQL</span>
            </button>
            <EditToolbar changeSet={changeSet} selectedKeys={selectedKeys} onRowsAdded={scrollToTop} onSelectionCleared={clearSelection} />
            <ColumnOrganizer columns={result.columns} settings={columnSettings} onChange={changeColumnSettings} foreignKeyColumns={foreignKeyColumns} />
            <ExportMenu onExport={(format) => void exportTable({ connectionId, database, schema, table, filter: appliedFilter }, format)} />
            <button
              type="button"
              className={`toolbar-button${explainSql !== null ? ' active-filter' : ''}`}
              title="Explain current query"
              aria-label="Explain"
              aria-pressed={explainSql !== null}
              onClick={() => setExplainSql((open) => (open !== null ? null : gridQueryText(dbType, { schema, table, filter: appliedFilter, sort, page })))}
            >
              <Zap size={14} aria-hidden="true" />
              <span className="grid-toolbar-label">Explain</span>
            </button>
          </>
        }
      />
      {filterBarOpen && (
        <FilterBar
          columns={result.columns}
          conditions={filterConditions}
          onConditionsChange={setFilterConditions}
          onApply={applyFilter}
          onClose={() => setFilterBarOpen(false)}
          dbType={dbType}
        />
      )}
      {bannerText && (
        <GridErrorBanner
          text={bannerText}
          onDismiss={() => {
            changeSet.clearSaveError();
            loader.clearLoadError();
          }}
        />
      )}
      {search.open && <GridSearchBar {...search} onReveal={revealMatch} />}
      <div className={`grid-body${loading ? ' grid-body-loading' : ''}`} ref={gridHost}>
        {(busy || loading) && <div className="grid-progress" aria-hidden="true" />}
        <AgGridReact<DataGridRow>
          theme={dataGridTheme}
          rowData={body}
          pinnedTopRowData={pinned}
          columnDefs={columnDefs}
          defaultColDef={defaultColDef}
          rowClassRules={rowClasses}
          getRowId={({ data }) => data.__pkKey}
          rowSelection={rowSelection}
          {...sharedGridOptions}
          ensureDomOrder
          onGridReady={onGridReady}
          onSortChanged={onSortChanged}
          onCellClicked={onCellClicked}
          onSelectionChanged={onSelectionChanged}
          onCellKeyDown={onCellKeyDown}
          onCellContextMenu={onCellContextMenu}
        />
        {detailShown && (
          <RowDetailPanel
            columns={result.columns}
            row={detailShown.values}
            rowIndex={detailShown.index}
            rowKey={detailShown.key}
            onClose={() => setDetailRow(null)}
            onCellChange={(colIdx, value) => changeSet.setCell(detailShown.index, colIdx, value)}
            readOnly={readOnly || (detailShown.deleted && !detailShown.inserted)}
          />
        )}
      </div>
      <GridPagination total={result.total} page={page} received={result.rows.length} loading={loading} onPage={goToPage} />
      {explainSql !== null && <ExplainPanel connectionId={connectionId} database={database} sql={explainSql} onClose={() => setExplainSql(null)} />}
      {menuRow && contextMenu && (
        <GridContextMenu
          x={contextMenu.x}
          y={contextMenu.y}
          row={menuRow}
          colIdx={contextMenu.colIdx}
          columns={result.columns}
          foreignKeys={foreignKeys}
          editingItems={editingMenuItems(changeSet, {
            rowIdx: contextMenu.rowIdx,
            colIdx: contextMenu.colIdx,
            columns: result.columns,
            selectedKeys,
            clearSelection,
            closeViewer: () => setDetailRow(null),
          })}
          onViewJson={() => setDetailRow(contextMenu.rowIdx)}
          onClose={() => setContextMenu(null)}
          place={{ connectionId, connectionColor, database, schema, table, kind: dbType }}
        />
      )}
      {changeSet.guardDialog}
    </div>
  );
}
