#!/usr/bin/env python3
"""Writes the catalogue-file corpus: small valid files (valid-*) and damaged ones (damaged-*).

The fuzz target starts from these files and the catalogue tests replay them through the reader:
valid files must load, damaged ones must be refused. Run from the repository root:
    python3 tools/make_catalogue_corpus.py
"""
import os
import struct

OUT = os.path.join("tests", "catalogue", "corpus", "catalogue")


def cp(text):
    return text.encode("cp1251")


def short(text, capacity):
    data = cp(text) if isinstance(text, str) else text
    return bytes([len(data)]) + data + bytes(capacity - len(data))


def long_text(text, capacity):
    data = cp(text)
    return b"\0" + data + bytes(capacity - len(data))


def i32(v):
    return struct.pack("<i", v)


def header(signature="Kadrolix", version="2.5.722", login="", password=""):
    h = short(signature, 32) + short(version, 32) + short("", 100) + short("", 255) + b"\0"
    h += short(login, 255) + short(password, 255) + short("01.01.2020", 10) + short("02.01.2020", 10)
    h += bytes(9) + short("", 255) * 9 + struct.pack("<d", 0.0) * 9
    assert len(h) == 3343
    return h


def descriptor(name, caption, ftype, visible=1):
    return short(name, 16) + short(caption, 32) + short(ftype, 16) + bytes([visible])


def value(ftype, v):
    if ftype == "integer":
        return i32(v)
    if ftype == "double":
        return short(v, 7)
    if ftype == "date":
        return short(v, 10)
    if ftype.startswith("string["):
        n = int(ftype[7:-1])
        return short(v, n) if n <= 255 else long_text(v, n)
    return b""


def catalogue(fields, records, strings=(), **head):
    out = header(**head) + i32(len(fields))
    for name, caption, ftype in fields:
        out += descriptor(name, caption, ftype)
    out += i32(len(records)) + i32(len(strings))
    for s in strings:
        out += short(s, 255)
    for key, values in records:
        out += i32(key)
        for (_, _, ftype), v in zip(fields, values):
            out += value(ftype, v)
    return out


SMALL_FIELDS = [("Name", "Название", "string[255]"), ("Year", "Год", "integer"),
                ("ImdbRating", "IMDB рейтинг", "double"), ("Date", "Дата", "date"),
                ("AudioCodec", "Аудио", "string[1000]"), ("Other", "Прочее", "memo")]
SMALL_RECORDS = [(0, ["Сталкер", 1979, "8,1", "01.02.2003", "AC3 2.0", None]),
                 (4, ["Солярис", 1972, "8.0", "  .  .    ", "", None]),
                 (7, ["Зеркало", 1974, "", "03.04.2005", "MP3 2.0 Русский", None])]

DEFAULT_FIELDS = [
    ("IsDescr", "Текст", "integer"), ("ImageCount", "Изображения", "integer"), ("NFilm", "№ фильма", "integer"),
    ("Name", "Название", "string[255]"), ("OrigName", "Оригинал", "string[255]"), ("Date", "Дата", "date"),
    ("Genre", "Жанр", "string[255]"), ("Medium", "Носитель", "string[250]"), ("Size", "Размер", "integer"),
    ("Quality", "Качество", "string[250]"), ("Time", "Время", "integer"), ("Rating", "Оценка", "integer"),
    ("Debtor", "Должник", "string[100]"), ("Year", "Год", "integer"), ("Lang", "Язык", "string[250]"),
    ("NDisc", "№ диска", "integer"), ("Group", "Группа", "string[250]"), ("Serial", "Сериал", "string[255]"),
    ("VideoCodec", "Видео кодек", "string[50]"), ("AudioCodec", "Аудио", "string[1000]"),
    ("AudioTracks", "Аудио дорожки", "integer"), ("Subtitles", "Субтитры", "string[250]"),
    ("CatLabel", "Категория", "string[255]"), ("Actors", "Актеры", "string[500]"),
    ("Producer", "Режиссер", "string[250]"), ("ProducedBy", "Выпущено", "string[255]"),
    ("UserField1", "Пользовательское №1", "string[250]"), ("UserField2", "Пользовательское №2", "string[250]"),
    ("UserField3", "Пользовательское №3", "string[250]"), ("UserField4", "Пользовательское №4", "string[250]"),
    ("DebtFromDate", "Отдано от", "date"), ("DebtToDate", "Отдано до", "date"),
    ("FrameHeight", "Высота кадра", "integer"), ("FrameWidth", "Ширина кадра", "integer"),
    ("Premiere", "Премьера", "date"), ("UserField5", "Пользовательское №5", "string[250]"),
    ("UserField6", "Пользовательское №6", "string[250]"), ("EditDate", "Дата редактирования", "date"),
    ("VideoBitrate", "Видео битрейт", "integer"), ("VideoContainer", "Формат видео", "string[30]"),
    ("ImdbRating", "IMDB рейтинг", "double"), ("ImdbVotes", "IMDB голоса", "integer")]


def default_record(i):
    values = []
    for name, _, ftype in DEFAULT_FIELDS:
        if ftype == "integer":
            values.append(i * 7 + len(name))
        elif ftype == "double":
            values.append("7,5")
        elif ftype == "date":
            values.append("0%d.03.2010" % (i + 1))
        else:
            values.append(("%s %d" % (name, i))[: int(ftype[7:-1])])
    return values


def odd_forms():
    """Forms a writer may normalise: filler that is not zeros after a text's end, doubles written with a
    point, without the leading zero or with an exponent, a long text with bytes after its end."""
    fields = [("Name", "Название", "string[20]"), ("R", "r", "double"), ("L", "l", "string[300]")]
    out = header() + i32(len(fields))
    for name, caption, ftype in fields:
        out += descriptor(name, caption, ftype)
    out += i32(4) + i32(0)
    rows = [("Сталкер", "8.0", "один"), ("Солярис", ",123456", "два"), ("Зеркало", "-.00001", "три"),
            ("Ностальгия", "1234E-9", "четыре")]
    for key, (name, number, text) in enumerate(rows):
        data = cp(name)
        out += i32(key) + bytes([len(data)]) + data + b"\xAA" * (20 - len(data))
        out += bytes([len(number)]) + number.encode() + b"\x55" * (7 - len(number))
        data = cp(text)
        out += b"\0" + data + b"\0" + b"\x33" * (300 - len(data) - 1)
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    small = catalogue(SMALL_FIELDS, SMALL_RECORDS, strings=["строка"], login="admin", password="\x01\x02")
    files = {
        "valid-empty.kxb": catalogue([], []),
        "valid-small.kxb": small,
        "valid-sparse-keys.kxb": catalogue(SMALL_FIELDS, [SMALL_RECORDS[0], (1000000, SMALL_RECORDS[2][1])]),
        "valid-odd-forms.kxb": odd_forms(),
        "valid-default-fields.kxb": catalogue(DEFAULT_FIELDS, [(0, default_record(0)), (2, default_record(1))]),
        "damaged-truncated-header.kxb": small[:2000],
        "damaged-truncated-record.kxb": small[:-5],
        "damaged-field-count.kxb": small[:3343] + i32(100000) + small[3347:],
        "damaged-string-count.kxb": small.replace(i32(3) + i32(1) + short("строка", 255),
                                                  i32(3) + i32(0x7FFFFFFF) + short("строка", 255)),
        "damaged-key-order.kxb": catalogue(SMALL_FIELDS, [SMALL_RECORDS[1], SMALL_RECORDS[0]]),
        "damaged-duplicate-name.kxb": catalogue(SMALL_FIELDS[:2] + [("Name", "x", "integer")],
                                                [(0, ["a", 1, 2])]),
        "damaged-text-type.kxb": catalogue([("Name", "x", "string[zz]")], []),
    }
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
