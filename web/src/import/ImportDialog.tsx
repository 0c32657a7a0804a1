// Rows from a CSV file or a workbook into one existing table: the file is read (CSV in the page, in
// pieces; workbooks by the backend), its headers mapped to the table's columns, the first rows
// previewed, and every row sent in one import call.
// Invariant: file and database texts are rendered as text; a failed import leaves the file, the
// mapping and the preview as they were.
import { useEffect, useId, useRef } from 'react';
import { ArrowRight, CheckCircle2, FileSpreadsheet, LoaderCircle, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { csvImportLimitBytes, errorCellsWarning, excelImportLimitBytes, importFileExtensions, previewRowCount, previewText } from './importRules';
import { useImportDialog, type DelimiterChoice } from './useImportDialog';
import './ImportDialog.css';

export interface ImportDialogProps {
  connectionId: string;
  database: string;
  schema: string;
  tableName: string;
  onClose: () => void;
  onImported: (count: number) => void;
}

const delimiterOptions: { value: DelimiterChoice; label: string }[] = [
  { value: 'auto', label: 'Detect automatically' },
  { value: ',', label: 'Comma (,)' },
  { value: ';', label: 'Semicolon (;)' },
  { value: '\t', label: 'Tab' },
  { value: '|', label: 'Pipe (|)' },
];

const megabytes = (bytes: number) => bytes / (1024 * 1024);

export function ImportDialog({ connectionId, database, schema, tableName, onClose, onImported }: ImportDialogProps) {
  const titleId = useId();
  const dialog = useImportDialog({ connectionId, database, schema, tableName, onImported });
  // Read by the markup's callbacks too, where only a local keeps its narrowed type.
  const { parsed } = dialog;
  const doneRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (dialog.importedCount !== null) doneRef.current?.focus();
  }, [dialog.importedCount]);

  return (
    <Dialog onClose={onClose} className="dialog import-dialog" labelledBy={titleId} busy={dialog.importing} closeOnOverlayClick={!dialog.holdsWork}>
      <div className="dialog-header">
        <h2 id={titleId}>
          <FileSpreadsheet size={18} aria-hidden="true" /> Import Data
        </h2>
        <button type="button" className="btn-icon" aria-label="Close" title="Close" onClick={onClose} disabled={dialog.importing}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <div className="dialog-body">
        <div className="form-group">
          <label htmlFor={`${titleId}-target`}>Target Table</label>
          <input id={`${titleId}-target`} className="import-target" value={`${schema}.${tableName}`} readOnly />
        </div>
        <div className="form-group">
          <span className="form-label">Source File</span>
          <label className="import-file-picker">
            <span>{dialog.file ? dialog.file.name : 'Choose a .csv, .xlsx, or .xls file...'}</span>
            <input
              type="file"
              accept={importFileExtensions.join(',')}
              aria-label="Source file"
              disabled={dialog.importing}
              onChange={(event) => {
                void dialog.chooseFile(event.target.files?.[0]);
                event.target.value = '';
              }}
            />
          </label>
          <span className="import-hint">
            Supported: CSV (max {megabytes(csvImportLimitBytes)} MB), Excel .xlsx / .xls (max {megabytes(excelImportLimitBytes)} MB).
          </span>
        </div>
        {dialog.fileKind === 'csv' && (
          <div className="form-group">
            <label htmlFor={`${titleId}-delimiter`}>Delimiter</label>
            <select
              id={`${titleId}-delimiter`}
              value={dialog.delimiter}
              disabled={dialog.parsing || dialog.importing}
              onChange={(event) => void dialog.chooseDelimiter(event.target.value as DelimiterChoice)}
            >
              {delimiterOptions.map((option) => (
                <option key={option.label} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
          </div>
        )}
        {dialog.parsing && (
          <div className="import-progress">
            <LoaderCircle className="spin" size={14} aria-hidden="true" /> Parsing file...
          </div>
        )}
        {dialog.parseError && (
          <div className="error-box" role="alert">
            {dialog.parseError}
          </div>
        )}
        {dialog.isWorkbook && dialog.workbook && dialog.sheetCount > 1 && (
          <div className="form-group">
            <label htmlFor={`${titleId}-sheet`}>Sheet</label>
            <select
              id={`${titleId}-sheet`}
              value={dialog.selectedSheet ?? ''}
              disabled={dialog.parsing}
              onChange={(event) => void dialog.chooseSheet(event.target.value)}
            >
              {dialog.workbook.sheet_names.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
            {parsed && <span className="import-hint">{(parsed.totalRows ?? parsed.rows.length).toLocaleString()} data rows</span>}
          </div>
        )}
        {dialog.isWorkbook && parsed && !dialog.parsing && (parsed.errorCellCount ?? 0) > 0 && (
          <div className="import-warning" role="alert" data-testid="import-error-cells">
            {errorCellsWarning(parsed.errorCellCount ?? 0, parsed.errorCells ?? [])}
          </div>
        )}
        {dialog.loadingColumns && (
          <div className="import-progress">
            <LoaderCircle className="spin" size={14} aria-hidden="true" /> Loading table columns...
          </div>
        )}
        {parsed && !dialog.loadingColumns && (
          <>
            <div className="import-section">
              <span className="form-label">Column Mapping</span>
              <div className="import-mapping">
                {parsed.headers.map((header, index) => {
                  const target = dialog.mapping.get(header) ?? '';
                  const clash = target !== '' && dialog.duplicates.includes(target);
                  return (
                    <div className="import-mapping-row" key={header}>
                      <span className="import-source">
                        {header}
                        {parsed.inferredTypes?.[index] && <span className="import-type-badge">{parsed.inferredTypes[index]}</span>}
                      </span>
                      <ArrowRight size={14} aria-label="→" />
                      <select
                        aria-label={`Table column for ${header}`}
                        className={clash ? 'import-select import-select--clash' : 'import-select'}
                        aria-invalid={clash || undefined}
                        value={target}
                        disabled={dialog.importing}
                        onChange={(event) => dialog.mapHeader(header, event.target.value)}
                      >
                        <option value="">— Skip —</option>
                        {dialog.tableColumns.map((column) => (
                          <option key={column.name} value={column.name}>
                            {`${column.name} (${column.data_type})`}
                          </option>
                        ))}
                      </select>
                    </div>
                  );
                })}
              </div>
              {dialog.duplicates.length > 0 && (
                <div className="import-warning" role="alert">
                  {`More than one source column is mapped to ${dialog.duplicates.map((name) => `"${name}"`).join(', ')}. Map each table column once.`}
                </div>
              )}
            </div>
            <div className="import-section">
              <span className="form-label">Preview (first {previewRowCount} rows)</span>
              <div className="import-preview">
                <table>
                  <thead>
                    <tr>
                      {parsed.headers.map((header) => (
                        <th key={header}>{header}</th>
                      ))}
                    </tr>
                  </thead>
                  <tbody>
                    {parsed.rows.slice(0, previewRowCount).map((row, rowIndex) => (
                      // The preview never reorders: a row's place is its identity.
                      <tr key={rowIndex}>
                        {parsed.headers.map((header, column) => (
                          <td key={header}>{previewText(row[column])}</td>
                        ))}
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            </div>
          </>
        )}
        {dialog.importError && (
          <div className="error-box" role="alert">
            {dialog.importError}
          </div>
        )}
        {dialog.importedCount !== null && (
          <div className="import-success" role="status" data-testid="import-success">
            <CheckCircle2 size={14} aria-hidden="true" />
            {`${dialog.importedCount.toLocaleString()} ${dialog.importedCount === 1 ? 'row' : 'rows'} imported into ${schema}.${tableName}`}
          </div>
        )}
      </div>
      <div className="dialog-footer">
        <div className="dialog-footer-right">
          {dialog.importedCount === null ? (
            <>
              <button type="button" className="btn-secondary" onClick={onClose} disabled={dialog.importing}>
                Cancel
              </button>
              <button
                type="button"
                className="btn-primary"
                onClick={() => void dialog.startImport()}
                disabled={!parsed || dialog.importing || dialog.duplicates.length > 0}
              >
                {dialog.importing && <LoaderCircle className="spin" size={14} aria-hidden="true" />}
                Import
              </button>
            </>
          ) : (
            <button type="button" className="btn-primary" ref={doneRef} onClick={onClose}>
              Done
            </button>
          )}
        </div>
      </div>
    </Dialog>
  );
}
