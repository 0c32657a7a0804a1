// The import dialog's state: the table's columns, the chosen file read into a table (CSV in the
// page, workbooks by the backend), the mapping of its headers and the import call. Invariant: each
// file, sheet or delimiter change starts a new read and an older read's result is dropped; a failed
// import leaves the file, the mapping and the preview as they were.
import { useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import type { ColumnInfo, WorkbookPreview } from '../lib/records';
import {
  autoMap,
  detectDelimiter,
  duplicateTargets,
  parseCsvInPieces,
  readFilePieces,
  uniqueHeaders,
  type ColumnMapping,
  type Delimiter,
  type TextPieces,
} from './csv';
import { fileKindOf, importRequestText, sizeRefusal, unsupportedFileText, type FileKind } from './importRules';

export interface ImportTarget {
  connectionId: string;
  database: string;
  schema: string;
  tableName: string;
  onImported: (count: number) => void;
}

export interface ParsedTable {
  headers: string[];
  rows: unknown[][];
  inferredTypes?: string[];
  totalRows?: number;
  errorCells?: string[];
  errorCellCount?: number;
}

export type DelimiterChoice = 'auto' | Delimiter;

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

export function useImportDialog({ connectionId, database, schema, tableName, onImported }: ImportTarget) {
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
    setMapping((existing) =>
      [...existing.values()].some((target) => target !== '')
        ? existing
        : autoMap(
            current.headers,
            tableColumns.map((column) => column.name),
          ),
    );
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

  const mapHeader = (header: string, target: string) => setMapping((current) => new Map(current).set(header, target));

  return {
    importing,
    holdsWork,
    file,
    chooseFile,
    fileKind,
    delimiter,
    parsing,
    chooseDelimiter,
    parseError,
    isWorkbook,
    workbook,
    sheetCount,
    selectedSheet,
    chooseSheet,
    parsed,
    loadingColumns,
    mapping,
    mapHeader,
    duplicates,
    tableColumns,
    importError,
    importedCount,
    startImport,
  };
}
