// Readers of exported files that our code did not write: Python's csv module, and openpyxl for a
// workbook where it is installed, else the sheet's XML read with Python's zipfile. Both answer the
// rows as lists of texts (a workbook's numbers as Python prints them).
import { execFileSync } from 'node:child_process';

const csvScript = `
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f))))
`;

const xlsxScript = `
import json, re, sys, zipfile
from xml.etree import ElementTree as ET
path = sys.argv[1]
try:
    import openpyxl
    sheet = openpyxl.load_workbook(path, read_only=True).worksheets[0]
    print(json.dumps([["" if v is None else str(v) for v in row] for row in sheet.iter_rows(values_only=True)]))
    sys.exit(0)
except ImportError:
    pass
ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
book = zipfile.ZipFile(path)
shared = []
if "xl/sharedStrings.xml" in book.namelist():
    for item in ET.fromstring(book.read("xl/sharedStrings.xml")).findall("m:si", ns):
        shared.append("".join(t.text or "" for t in item.iter("{%s}t" % ns["m"])))
sheet = ET.fromstring(book.read("xl/worksheets/sheet1.xml"))
def column(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    number = 0
    for letter in letters:
        number = number * 26 + ord(letter) - 64
    return number - 1
rows = []
for row in sheet.find("m:sheetData", ns).findall("m:row", ns):
    cells = {}
    for cell in row.findall("m:c", ns):
        kind = cell.get("t")
        if kind == "inlineStr":
            text = "".join(t.text or "" for t in cell.iter("{%s}t" % ns["m"]))
        else:
            value = cell.find("m:v", ns)
            text = "" if value is None else value.text or ""
            if kind == "s":
                text = shared[int(text)]
        cells[column(cell.get("r"))] = text
    rows.append([cells.get(i, "") for i in range(max(cells) + 1)] if cells else [])
print(json.dumps(rows))
`;

function runPython(script: string, path: string): string[][] {
  return JSON.parse(execFileSync('python3', ['-c', script, path], { encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 }));
}

export const readCsv = (path: string) => runPython(csvScript, path);
export const readXlsx = (path: string) => runPython(xlsxScript, path);
