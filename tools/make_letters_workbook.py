#!/usr/bin/python3
# Makes tests/exchange/data/letters.xls, the workbook whose cells hold letters the catalogue's code page
# lacks (Japanese, Polish), a decomposed Russian title and plain ones. Needs python3-xlwt (Debian package);
# neither the build nor the tests do: the .xls is committed. Run once after changing the rows below:
#   /usr/bin/python3 tools/make_letters_workbook.py tests/exchange/data/letters.xls
import sys
import unicodedata

import xlwt

rows = [
    ["Название", "Оригинал", "Заметка ☺"],
    ["Токио", "東京物語", ""],
    ["Żółć", "", ""],
    ["Ёлка", "Fir", "ёжик"],
    [unicodedata.normalize("NFD", "Мой ёжик"), "", ""],
]
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("Фильмы")
for r, row in enumerate(rows):
    for c, text in enumerate(row):
        if text:
            sheet.write(r, c, text)
book.save(sys.argv[1])
