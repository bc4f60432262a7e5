#!/usr/bin/python3
"""Writes openpyxl_fixture.xlsx, the workbook that the reading tests take as written by another program.

Run once with /usr/bin/python3 (Debian's python3-openpyxl); the result is committed beside this script.
Sheet "Dados": texts, numbers, number formats, a date, booleans, empty cells inside the used range, a formatted
cell without a value. This openpyxl writes every text as an inline string; the script then moves the texts of
"Dados" into a shared-strings part, as spreadsheet programs write them. Sheet "Inline" is rewritten by hand with
inline strings, rich text runs, cells given out of order and cells without "r" attributes.
"""
import datetime
import os
import re
import shutil
import zipfile

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET = os.path.join(HERE, "openpyxl_fixture.xlsx")

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Dados"
ws["A1"] = "CNPJ"
ws["B1"] = "Descrição"
ws["C1"] = "Valor"
ws["D1"] = "Data"
ws["E1"] = "Ativo"
ws["A2"] = "01234567000189"
ws["B2"] = "Açúcar refinado"
ws["C2"] = 1234.5
ws["C2"].number_format = "#,##0.00"
ws["D2"] = datetime.date(2024, 2, 29)
ws["D2"].number_format = "dd/mm/yyyy"
ws["E2"] = True
ws["A3"] = "98765432000110"
ws["A4"] = "Açúcar refinado"  # the same text twice: one shared string
# B3 left empty on purpose
ws["C3"] = 42
ws["E3"] = False
ws["A5"] = "after an empty row"
ws["F5"] = -0.125
ws["G1"].number_format = "@"  # formatted, no value: not part of the used extent

ws2 = wb.create_sheet("Inline")
ws2["A1"] = "placeholder"
wb.save(TARGET)

# Replace the second sheet's XML with inline strings, out-of-order cells and missing references.
SHEET2 = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c t="inlineStr"><is><t>Preço</t></is></c><c><v>7</v></c><c t="b"><v>1</v></c></row>
<row r="3"><c r="C3" t="inlineStr"><is><t>terceira</t></is></c><c r="A3" t="inlineStr"><is><r><t>rich </t></r><r><t>text</t></r></is></c></row>
<row><c t="str"><v>formula result</v></c><c r="D4"><v>2.5E3</v></c></row>
</sheetData></worksheet>
"""
SST_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"
SST_CT = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"


def to_shared(sheet_xml, strings):
    def repl(m):
        text = m.group(2)
        if text not in strings:
            strings.append(text)
        return '<c r="%s" t="s"><v>%d</v></c>' % (m.group(1), strings.index(text))

    return re.sub(r'<c r="([A-Z]+[0-9]+)" t="inlineStr"><is><t>(.*?)</t></is></c>', repl, sheet_xml)


strings = []
tmp = TARGET + ".tmp"
with zipfile.ZipFile(TARGET) as src, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as dst:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == "xl/worksheets/sheet1.xml":
            data = to_shared(data.decode("utf-8"), strings).encode("utf-8")
        elif item.filename == "xl/worksheets/sheet2.xml":
            data = SHEET2.encode("utf-8")
        elif item.filename == "xl/_rels/workbook.xml.rels":
            data = data.replace(b"</Relationships>",
                                ('<Relationship Id="rIdSst" Type="%s" Target="sharedStrings.xml"/></Relationships>'
                                 % SST_TYPE).encode("utf-8"))
        elif item.filename == "[Content_Types].xml":
            data = data.replace(b"</Types>", ('<Override PartName="/xl/sharedStrings.xml" ContentType="%s"/></Types>'
                                              % SST_CT).encode("utf-8"))
        dst.writestr(item, data)
    sst = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    sst += '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">' % (
        len(strings), len(strings))
    # The first text with a phonetic run, which is not part of the value.
    for i, text in enumerate(strings):
        extra = '<rPh sb="0" eb="1"><t>yomi</t></rPh>' if i == 0 else ""
        sst += "<si><t>%s</t>%s</si>" % (text, extra)
    sst += "</sst>"
    dst.writestr("xl/sharedStrings.xml", sst.encode("utf-8"))
shutil.move(tmp, TARGET)
print("written", TARGET)
