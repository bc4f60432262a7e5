#!/usr/bin/python3
"""Writes the small damaged workbooks of the reader's tests into xlsx/, each a copy of one sound workbook
(xlsx/intacta.xlsx: one sheet "Dados", 40 rows of a text and a number) with one thing wrong in the zip package.

Run once with /usr/bin/python3; the results are committed beside this script.
  deflate_ruim.xlsx     bytes in the middle of the sheet's compressed data overwritten
  tamanho_maior.xlsx    the sheet's uncompressed size declared as 2 GiB - 1 in both headers
  tamanho_menor.xlsx    the sheet's uncompressed size declared as half the real one
  crc_errado.xlsx       the sheet's CRC-32 wrong in both headers
  bomba.xlsx            the sheet inflates to 4 MB of blanks (4 KB packed)
  area_esparsa.xlsx     two cells, A1 and AX1000000: a rectangle of 50 million values from A1
"""
import os
import struct
import zipfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xlsx")
SHEET = "xl/worksheets/sheet1.xml"

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    "</Types>"
)
ROOT_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
    'Target="xl/workbook.xml"/></Relationships>'
)
WORKBOOK = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
    '<sheets><sheet name="Dados" sheetId="1" r:id="rId1"/></sheets></workbook>'
)
WORKBOOK_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
    'Target="worksheets/sheet1.xml"/></Relationships>'
)


def sheet(rows):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
        + rows
        + "</sheetData></worksheet>"
    )


def sound_rows():
    return "".join(
        '<row r="%d"><c r="A%d" t="inlineStr"><is><t>Produto %d</t></is></c><c r="B%d"><v>%d.5</v></c></row>'
        % (r, r, r, r, r)
        for r in range(1, 41)
    )


def write(name, sheet_xml):
    path = os.path.join(HERE, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        z.writestr(SHEET, sheet_xml)
    return path


def patch(path, change):
    """Calls change(data, local_offset, central_offset, info) on the bytes of the package and writes them back."""
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(SHEET)
    data = bytearray(open(path, "rb").read())
    central = data.find(b"PK\x01\x02" + b"\x00" * 0, 0)
    name = SHEET.encode()
    while True:
        central = data.find(b"PK\x01\x02", central)
        n = struct.unpack_from("<H", data, central + 28)[0]
        if data[central + 46 : central + 46 + n] == name:
            break
        central += 4
    change(data, info.header_offset, central, info)
    open(path, "wb").write(bytes(data))


def set_sizes(value):
    def change(data, local, central, info):
        struct.pack_into("<I", data, local + 22, value)
        struct.pack_into("<I", data, central + 24, value)

    return change


def bad_crc(data, local, central, info):
    struct.pack_into("<I", data, local + 14, info.CRC ^ 0x5A5A5A5A)
    struct.pack_into("<I", data, central + 16, info.CRC ^ 0x5A5A5A5A)


def bad_deflate(data, local, central, info):
    start = local + 30 + struct.unpack_from("<H", data, local + 26)[0] + struct.unpack_from("<H", data, local + 28)[0]
    # A third of the way in: the inflater then meets a distance that points before the start of the data.
    third = start + info.compress_size // 3
    for i in range(8):
        data[third + i] = 0xFF


os.makedirs(HERE, exist_ok=True)
write("intacta.xlsx", sheet(sound_rows()))
patch(write("deflate_ruim.xlsx", sheet(sound_rows())), bad_deflate)
patch(write("tamanho_maior.xlsx", sheet(sound_rows())), set_sizes(0x7FFFFFFF))
real = len(sheet(sound_rows()).encode())
patch(write("tamanho_menor.xlsx", sheet(sound_rows())), set_sizes(real // 2))
patch(write("crc_errado.xlsx", sheet(sound_rows())), bad_crc)
write("bomba.xlsx", sheet('<row r="1"><c r="A1"><v>1</v></c></row>' + " " * (4 * 1024 * 1024)))
write("area_esparsa.xlsx", sheet('<row r="1"><c r="A1"><v>1</v></c></row>'
                                 '<row r="1000000"><c r="AX1000000"><v>2</v></c></row>'))
