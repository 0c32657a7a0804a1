// Rows from a CSV file or a workbook into one existing table: the file is read (CSV in the page, in
// pieces; workbooks by the backend), its headers mapped to the table's columns, the first rows
// previewed, and every row sent in one import call.
// Invariant: file and database texts are rendered as text; a failed import leaves the file, the
// mapping and the preview as they were.
import { useEffect, useId, useRef, useState } from 'react';
import { ArrowRight, CheckCircle2, FileSpreadsheet, LoaderCircle, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import type { ColumnInfo, WorkbookPreview } from '../lib/records';
import { autoMap, detectDelimiter, duplicateTargets, parseCsvInPieces, readFilePieces, uniqueHeaders, type ColumnMapping, type Delimiter, type TextPieces } from './csv';
import {
  csvImportLimitBytes,
  errorCellsWarning,
  excelImportLimitBytes,
  fileKindOf,
  importFileExtensions,
  importRequestText,
  previewRowCount,
  previewText,
  sizeRefusal,
  unsupportedFileText,
  type FileKind,
} from './importRules';
import './ImportDialog.css';

export interface ImportDialogProps {
  connectionId: string;
  database: string;
  schema: string;
  tableName: string;
  onClose: () => void;
  onImported: (count: number) => void;
}

interface ParsedTable {
  headers: string[];
  rows: unknown[][];
  inferredTypes?: string[];
  totalRows?: number;
  errorCells?: string[];
  errorCellCount?: number;
}

type DelimiterChoice = 'auto' | Delimiter;

const delimiterOptions: { value: DelimiterChoice; label: string }[] = [
  { value: 'auto', label: 'Detect automatically' },
  { value: ',', label: 'Comma (,)' },
  { value: ';', label: 'Semicolon (;)' },
  { value: '\t', label: 'Tab' },
  { value: '|', label: 'Pipe (|)' },
];

const megabytes = (bytes: number) => bytes / (1024 * 1024);

const withoutBom = (pieces: TextPieces): TextPieces =>
  pieces.length > 0 && pieces[0].charCodeAt(0) === 0xfeff ? [pieces[0].slice(1), ...pieces.slice(1)] : pieces;

/** The CSV text as a table: the first row is the header row. */
async function csvTable(text: TextPieces, choice: DelimiterChoice, isCurrent: () => boolean): Promise<ParsedTable | null> {
  const delimiter = choice === 'auto' ? detectDelimiter(withoutBom(text)) : choice;
  const rows = await parseCsvInPieces(text, delimiter, isCurrent);
  if (!rows) return null;
  if (rows.length === 0) return { headers: [], rows: [] };
  return { headers: uniqueHeaders(rows[0]), rows: rows.slice(1) };
}

export function ImportDialog({ connectionId, database, schema, tableName, onClose, onImported }: ImportDialogProps) {
  const titleId = useId();
  const [tableColumns, setTableColumns] = useState<ColumnInfo[]>([]);
  const [loadingColumns, setLoadingColumns] = useState(true);
  const [file, setFile] = useState<File | null>(null);
  const [fileKind, setFileKind] = useState<FileKind | null>(null);
  const [parsed, setParsed] = useState<ParsedTable | null>(null);
  const [workbook, setWorkbook] = useState<WorkbookPreview | null>(null);
  const [selectedSheet, setSelectedSheet] = useState<string | null>(null);
  const [parsing, setParsing] = useState(false);
  const [parseError, setParseError] = useState<string | null>(null);
  const [mapping, setMapping] = useState<ColumnMapping>(() => new Map());
  const [importing, setImporting] = useState(false);
  const [importedCount, setImportedCount] = useState<number | null>(null);
  const [importError, setImportError] = useState<string | null>(null);
  const [delimiter, setDelimiter] = useState<DelimiterChoice>('auto');
  const [csvText, setCsvText] = useState<TextPieces | null>(null);
  // Each file, sheet or delimiter change starts a new read; an older one's result is dropped.
  const readGeneration = useRef(0);
  const doneRef = useRef<HTMLButtonElement>(null);
  const columnsRef = useRef<ColumnInfo[]>([]);
  columnsRef.current = tableColumns;

  const columnNames = () => columnsRef.current.map((column) => column.name);

  useEffect(() => {
    let alive = true;
    setLoadingColumns(true);
    api
      .listColumns(connectionId, database, schema, tableName)
      .then((columns) => {
        if (!alive) return;
        setTableColumns(columns);
      })
      .catch((failure) => alive && setImportError(errorText(failure)))
      .finally(() => alive && setLoadingColumns(false));
    return () => {
      alive = false;
    };
  }, [connectionId, database, schema, tableName]);

  useEffect(() => {
    if (importedCount !== null) doneRef.current?.focus();
  }, [importedCount]);

  // A read still running when the dialog closes stops at its next piece.
  useEffect(
    () => () => {
      readGeneration.current += 1;
    },
    [],
  );

  // Columns that arrive after the file map it then, unless the user has mapped a header already.
  const parsedRef = useRef<ParsedTable | null>(null);
  useEffect(() => {
    const current = parsedRef.current;
    if (!current) return;
    setMapping((existing) => ([...existing.values()].some((target) => target !== '') ? existing : autoMap(current.headers, tableColumns.map((column) => column.name))));
  }, [tableColumns]);

  const showParsed = (table: ParsedTable) => {
    parsedRef.current = table;
    setParsed(table);
    setMapping(autoMap(table.headers, columnNames()));
  };

  const loadSheet = async (token: string, sheetName: string, generation: number) => {
    const sheet = await api.parseXlsxSheet(token, sheetName);
    if (generation !== readGeneration.current) return;
    showParsed({
      headers: uniqueHeaders(sheet.headers),
      rows: sheet.rows,
      inferredTypes: sheet.inferred_types,
      totalRows: sheet.rows.length,
      errorCells: sheet.error_cells ?? [],
      errorCellCount: sheet.error_cell_count ?? 0,
    });
  };

  const readCsv = async (text: TextPieces, choice: DelimiterChoice, generation: number) => {
    const table = await csvTable(text, choice, () => generation === readGeneration.current);
    if (table && generation === readGeneration.current) showParsed(table);
  };

  const chooseFile = async (chosen: File | undefined) => {
    if (!chosen) return;
    const generation = ++readGeneration.current;
    parsedRef.current = null;
    setParsed(null);
    setWorkbook(null);
    setSelectedSheet(null);
    setMapping(new Map());
    setParseError(null);
    setImportError(null);
    setImportedCount(null);
    setCsvText(null);
    setFile(chosen);
    setFileKind(null);
    const kind = fileKindOf(chosen.name);
    if (!kind) {
      setParseError(unsupportedFileText);
      return;
    }
    const refusal = sizeRefusal(kind, chosen.size);
    if (refusal) {
      setParseError(refusal);
      return;
    }
    setFileKind(kind);
    setParsing(true);
    try {
      if (kind === 'csv') {
        const text = await readFilePieces(chosen);
        if (generation !== readGeneration.current) return;
        setCsvText(text);
        await readCsv(text, delimiter, generation);
      } else {
        const bytes = new Uint8Array(await chosen.arrayBuffer());
        const preview = await api.parseXlsxWorkbook(bytes);
        if (generation !== readGeneration.current) return;
        setWorkbook(preview);
        setSelectedSheet(preview.default_sheet);
        await loadSheet(preview.token, preview.default_sheet, generation);
      }
    } catch (failure) {
      if (generation === readGeneration.current) setParseError(errorText(failure));
    } finally {
      if (generation === readGeneration.current) setParsing(false);
    }
  };

  const chooseSheet = async (sheetName: string) => {
    if (!workbook) return;
    const generation = ++readGeneration.current;
    setSelectedSheet(sheetName);
    setParsing(true);
    setParseError(null);
    try {
      await loadSheet(workbook.token, sheetName, generation);
    } catch (failure) {
      if (generation === readGeneration.current) setParseError(errorText(failure));
    } finally {
      if (generation === readGeneration.current) setParsing(false);
    }
  };

  const chooseDelimiter = async (choice: DelimiterChoice) => {
    setDelimiter(choice);
    if (csvText === null) return;
    const generation = ++readGeneration.current;
    setParseError(null);
    setImportError(null);
    setImportedCount(null);
    setParsing(true);
    try {
      await readCsv(csvText, choice, generation);
    } catch (failure) {
      if (generation === readGeneration.current) {
        parsedRef.current = null;
        setParsed(null);
        setParseError(errorText(failure));
      }
    } finally {
      if (generation === readGeneration.current) setParsing(false);
    }
  };

  const duplicates = parsed ? duplicateTargets(mapping, parsed.headers) : [];

  const startImport = async () => {
    if (!parsed) return;
    // Busy from the start: writing a large request takes a while, in pieces.
    setImporting(true);
    setImportError(null);
    try {
      const request = await importRequestText({ connection_id: connectionId, database, schema, table: tableName }, parsed.headers, parsed.rows, mapping);
      if (typeof request === 'string') {
        setImportError(request);
        return;
      }
      const count = Number(await api.importData(request));
      setImportedCount(count);
      onImported(count);
    } catch (failure) {
      setImportError(errorText(failure));
    } finally {
      setImporting(false);
    }
  };

  const holdsWork = parsed !== null && importedCount === null;
  const isWorkbook = fileKind === 'xlsx';
  const sheetCount = workbook?.sheet_names.length ?? 0;

  return (
    <Dialog onClose={onClose} className="dialog import-dialog" labelledBy={titleId} busy={importing} closeOnOverlayClick={!holdsWork}>
      <div className="dialog-header">
        <h2 id={titleId}>
          <FileSpreadsheet size={18} aria-hidden="true" /> Import Data
        </h2>
        <button type="button" className="btn-icon" aria-label="Close" title="Close" onClick={onClose} disabled={importing}>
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
            <span>{file ? file.name : 'Choose a .csv, .xlsx, or .xls file...'}</span>
            <input
              type="file"
              accept={importFileExtensions.join(',')}
              aria-label="Source file"
              disabled={importing}
              onChange={(event) => {
                void chooseFile(event.target.files?.[0]);
                event.target.value = '';
              }}
            />
          </label>
          <span className="import-hint">
            Supported: CSV (max {megabytes(csvImportLimitBytes)} MB), Excel .xlsx / .xls (max {megabytes(excelImportLimitBytes)} MB).
          </span>
        </div>
        {fileKind === 'csv' && (
          <div className="form-group">
            <label htmlFor={`${titleId}-delimiter`}>Delimiter</label>
            <select
              id={`${titleId}-delimiter`}
              value={delimiter}
              disabled={parsing || importing}
              onChange={(event) => void chooseDelimiter(event.target.value as DelimiterChoice)}
            >
              {delimiterOptions.map((option) => (
                <option key={option.label} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
          </div>
        )}
        {parsing && (
          <div className="import-progress">
            <LoaderCircle className="spin" size={14} aria-hidden="true" /> Parsing file...
          </div>
        )}
        {parseError && (
          <div className="error-box" role="alert">
            {parseError}
          </div>
        )}
        {isWorkbook && workbook && sheetCount > 1 && (
          <div className="form-group">
            <label htmlFor={`${titleId}-sheet`}>Sheet</label>
            <select id={`${titleId}-sheet`} value={selectedSheet ?? ''} disabled={parsing} onChange={(event) => void chooseSheet(event.target.value)}>
              {workbook.sheet_names.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
            {parsed && <span className="import-hint">{(parsed.totalRows ?? parsed.rows.length).toLocaleString()} data rows</span>}
          </div>
        )}
        {isWorkbook && parsed && !parsing && (parsed.errorCellCount ?? 0) > 0 && (
          <div className="import-warning" role="alert" data-testid="import-error-cells">
            {errorCellsWarning(parsed.errorCellCount ?? 0, parsed.errorCells ?? [])}
          </div>
        )}
        {loadingColumns && (
          <div className="import-progress">
            <LoaderCircle className="spin" size={14} aria-hidden="true" /> Loading table columns...
          </div>
        )}
        {parsed && !loadingColumns && (
          <>
            <div className="import-section">
              <span className="form-label">Column Mapping</span>
              <div className="import-mapping">
                {parsed.headers.map((header, index) => {
                  const target = mapping.get(header) ?? '';
                  const clash = target !== '' && duplicates.includes(target);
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
                        disabled={importing}
                        onChange={(event) => setMapping((current) => new Map(current).set(header, event.target.value))}
                      >
                        <option value="">— Skip —</option>
                        {tableColumns.map((column) => (
                          <option key={column.name} value={column.name}>
                            {`${column.name} (${column.data_type})`}
                          </option>
                        ))}
                      </select>
                    </div>
                  );
                })}
              </div>
              {duplicates.length > 0 && (
                <div className="import-warning" role="alert">
                  {`More than one source column is mapped to ${duplicates.map((name) => `"${name}"`).join(', ')}. Map each table column once.`}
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
        {importError && (
          <div className="error-box" role="alert">
            {importError}
          </div>
        )}
        {importedCount !== null && (
          <div className="import-success" role="status" data-testid="import-success">
            <CheckCircle2 size={14} aria-hidden="true" />
            {`${importedCount.toLocaleString()} ${importedCount === 1 ? 'row' : 'rows'} imported into ${schema}.${tableName}`}
          </div>
        )}
      </div>
      <div className="dialog-footer">
        <div className="dialog-footer-right">
          {importedCount === null ? (
            <>
              <button type="button" className="btn-secondary" onClick={onClose} disabled={importing}>
                Cancel
              </button>
              <button
                type="button"
                className="btn-primary"
                onClick={() => void startImport()}
                disabled={!parsed || importing || duplicates.length > 0}
              >
                {importing && <LoaderCircle className="spin" size={14} aria-hidden="true" />}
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
