#!/bin/sh
# Makes the workbook fixtures of the import tests from their flat source, with LibreOffice (neither the
# build nor the tests need it: the .xls files are committed). Run once after changing the source:
#   apt-get install -y libreoffice-calc-nogui python3-uno && tools/make_import_fixture.sh
#   import.xls            the sample sheet (texts, numbers, dates, times, ratings, separators)
#   import-protected.xls  the same, saved with the password "secret"
# and the import bench's workbook (below).
set -eu
tools=$(cd "$(dirname "$0")" && pwd)
data="$tools/../tests/exchange/data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"  # LibreOffice keeps its profile there
/usr/bin/python3 "$tools/make_import_fixture.py" "$data/import.fods" "$data/import.xls"
/usr/bin/python3 "$tools/make_import_fixture.py" "$data/import.fods" "$data/import-protected.xls" secret
# The import bench's workbook of 10,000 rows (bench/data/import-10000.xls).
/usr/bin/python3 "$tools/make_bench_workbook.py" "$work/import-10000.fods"
/usr/bin/python3 "$tools/make_import_fixture.py" "$work/import-10000.fods" "$tools/../bench/data/import-10000.xls"
