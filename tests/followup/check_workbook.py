#!/usr/bin/python3
"""Reads a workbook with openpyxl and prints what it holds as JSON:
sheet names, every cell of the first sheet (value and kind), column widths
and bold cells. The test compares that with what it exported."""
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
        kind = "n" if isinstance(cell.value, (int, float)) else "s"
        cells.append({"v": cell.value, "t": kind})
        if cell.font is not None and cell.font.b:
            bold.append(cell.coordinate)
    rows.append(cells)
widths = {key: dim.width for key, dim in sheet.column_dimensions.items() if dim.customWidth}
print(json.dumps({"sheets": book.sheetnames, "rows": rows, "widths": widths, "bold": bold}))
