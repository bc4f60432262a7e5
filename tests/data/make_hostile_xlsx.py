#!/usr/bin/python3
"""Writes small seeds of hostile workbook shapes into the workbook fuzz target's corpus (fuzz/corpus/planilha/).
Each is a smaller copy of a shape the reader's tests build at full size (tests/common/TestXlsxReader.cpp), and
every one must be refused quickly and in little memory.

Run once with /usr/bin/python3; the results are committed in the corpus.
  aninhada.xlsx          a cell value holding 100000 nested elements
  aninhada_1252.xlsx     the same in a sheet declared in windows-1252, which only the careful reading reads
  uma_parte.xlsx         sixty sheets naming one part of 4 MiB
  brancos_1252.xlsx      a sheet declared in windows-1252 holding 20 MiB of blanks
"""
import os
import zipfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "corpus", "planilha")
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
UTF8 = '<?xml version="1.0" encoding="UTF-8"?>'
WINDOWS = '<?xml version="1.0" encoding="windows-1252"?>'


def workbook(sheets):
    """The workbook part and its relationships for sheets whose parts are `sheets` (from the folder xl)."""
    names = "".join(
        '<sheet name="Dados%d" sheetId="%d" r:id="rId%d"/>' % (i + 1, i + 1, i + 1) for i in range(len(sheets))
    )
    rels = "".join(
        '<Relationship Id="rId%d" '
        'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
        'Target="%s"/>' % (i + 1, target)
        for i, target in enumerate(sheets)
    )
    return {
        "_rels/.rels": UTF8 + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" '
        'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
        'Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": UTF8 + "<workbook " + NS + ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/'
        '2006/relationships"><sheets>' + names + "</sheets></workbook>",
        "xl/_rels/workbook.xml.rels": UTF8
        + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        + rels
        + "</Relationships>",
    }


def sheet(declaration, rows):
    return declaration + "<worksheet " + NS + "><sheetData>" + rows + "</sheetData></worksheet>"


def write(name, parts):
    with zipfile.ZipFile(os.path.join(HERE, name), "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for part, text in parts.items():
            z.writestr(part, text)


def nested(declaration):
    value = '<row r="1"><c r="A1"><v>1' + "<a>" * 100000 + "</a>" * 100000 + "</v></c></row>"
    return dict(workbook(["worksheets/sheet1.xml"]), **{"xl/worksheets/sheet1.xml": sheet(declaration, value)})


write("aninhada.xlsx", nested(UTF8))
write("aninhada_1252.xlsx", nested(WINDOWS))
write(
    "uma_parte.xlsx",
    dict(workbook(["worksheets/sheet1.xml"] * 60), **{"xl/worksheets/sheet1.xml": sheet(UTF8, "<a/>" * (1 << 20))}),
)
write(
    "brancos_1252.xlsx",
    dict(workbook(["worksheets/sheet1.xml"]), **{"xl/worksheets/sheet1.xml": sheet(WINDOWS, " " * (20 << 20))}),
)
