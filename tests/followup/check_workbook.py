#!/usr/bin/python3
"""Reads a workbook with openpyxl and prints what it holds as JSON:
sheet names, every cell of the first sheet (value, kind and number format),
column widths, the default row height and bold cells. The test compares that
with what it exported."""
import datetime
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
rows = []
bold = []
for row in sheet.iter_rows():
    cells = []
    for cell in row:
        if cell.value is None:
            cells.append(None)
            continue
        if isinstance(cell.value, datetime.datetime):
            kind, value = "d", cell.value.isoformat()
        elif isinstance(cell.value, (int, float)):
            kind, value = "n", cell.value
        else:
            kind, value = "s", cell.value
        cells.append({"v": value, "t": kind, "f": cell.number_format})
        if cell.font is not None and cell.font.b:
            bold.append(cell.coordinate)
    rows.append(cells)
widths = {key: dim.width for key, dim in sheet.column_dimensions.items() if dim.customWidth}
print(json.dumps({"sheets": book.sheetnames, "rows": rows, "widths": widths, "bold": bold,
                  "rowHeight": sheet.sheet_format.defaultRowHeight,
                  "rowHeightCustom": bool(sheet.sheet_format.customHeight)}))
