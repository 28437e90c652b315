# Writes the flat spreadsheet of the import bench: a heading and 10,000 rows of titles, genres, years,
# running times and ratings (the film numbers are left to the import). python3 make_bench_workbook.py <target.fods>
import sys

rows = []
genres = ["драма", "комедия;мелодрама", "фантастика;боевик", "ужасы", "мультфильм;семейный"]
for i in range(1, 10001):
    time_cell = ('<table:table-cell office:value-type="float" office:value="%d"><text:p>%d</text:p></table:table-cell>'
                 % (80 + i % 90, 80 + i % 90))
    rows.append(
        "<table:table-row>"
        '<table:table-cell office:value-type="string"><text:p>Ф-%d</text:p></table:table-cell>'
        '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>'
        '<table:table-cell office:value-type="float" office:value="%d"><text:p>%d</text:p></table:table-cell>'
        "%s"
        '<table:table-cell office:value-type="float" office:value="%d"><text:p>%d</text:p></table:table-cell>'
        "</table:table-row>"
        % (i, genres[i % len(genres)], 1950 + i % 70, 1950 + i % 70, time_cell, i % 101, i % 101))
head = "".join('<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % h
               for h in ["Название", "Жанр", "Год", "Время", "Рейтинг"])
with open(sys.argv[1], "w", encoding="utf-8") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
              '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
              'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
              'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" '
              'office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body><office:spreadsheet>'
              '<table:table table:name="Фильмы"><table:table-row>' + head + "</table:table-row>")
    out.write("".join(rows))
    out.write("</table:table></office:spreadsheet></office:body></office:document>\n")
