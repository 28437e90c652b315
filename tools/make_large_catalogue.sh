#!/bin/sh
# Makes a large catalogue for trying the program by hand, as a collector's would be: the category tree
# bench's catalogue (bench records in 60 categories, every record linked into one and every tenth into a
# second), a cover in every tenth record's folder and a description in every fifth. At 100,000 records:
# 110,000 category links, 10,000 covers, 20,000 descriptions.
#   tools/make_large_catalogue.sh FOLDER [RECORDS]   (100,000 unless given, at least 5,000; after
#   cmake --build build --target CategoryTreeUiGapBench)
# then: ./build/Kadrolix "-db:FOLDER/Коллекция.kxb"
set -eu
tools=$(cd "$(dirname "$0")" && pwd)
folder=$1
records=${2:-100000}
bench="$tools/../build/bench/CategoryTreeUiGapBench"
[ -x "$bench" ] || { echo "build the bench first: cmake --build build --target CategoryTreeUiGapBench" >&2; exit 1; }
[ ! -e "$folder/Data" ] || { echo "$folder/Data exists already" >&2; exit 1; }
mkdir -p "$folder"
# One repetition of the bench, which leaves a copy of its catalogue in the folder.
KADROLIX_BENCH_KEEP="$folder" KADROLIX_BENCH_RECORDS="$records" KADROLIX_BENCH_REPETITIONS=1 \
  QT_QPA_PLATFORM=offscreen "$bench" >/dev/null
mv "$folder/bench.kxb" "$folder/Коллекция.kxb"
cover=$(mktemp --suffix=.jpg)
trap 'rm -f "$cover"' EXIT
convert -size 200x280 gradient:steelblue-orange "$cover"
/usr/bin/python3 - "$folder" "$cover" "$records" <<'EOF'
import os, shutil, sys
folder, cover, records = sys.argv[1], sys.argv[2], int(sys.argv[3])
for key in range(0, records, 5):
    record = os.path.join(folder, "Data", str(key))
    os.makedirs(record, exist_ok=True)
    if key % 10 == 0:
        shutil.copyfile(cover, os.path.join(record, "000.jpg"))
    with open(os.path.join(record, "Description.txt"), "wb") as f:
        f.write(("Описание фильма %d: сюжет, съёмки, награды.\r\n" % key).encode("cp1251"))
EOF
echo "$folder/Коллекция.kxb: $records records"
