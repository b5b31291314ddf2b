#!/usr/bin/env python3
"""Writes the seeds of the DamagedLibrary fuzz target into fuzz/corpus/DamagedLibrary.

Each seed is one selector byte (odd: the rest is split in two halves, a library file and the
write-ahead log beside it) followed by a small library file: the library's own schema (read from
Source/Library/Database/FileBrowserDatabase.cpp) with a few rows, a favourite and a recently used
IR, at a page size of 512 bytes so that a whole file fits the fuzzer's 64 KiB, and then damaged the
ways files get damaged: cut short, a page header overwritten, the first page zeroed, random bytes,
nothing at all, a log whose frames hold garbage under valid checksums.

Python 3 standard library only (its sqlite3 module is the system's SQLite, with FTS5).
Run from anywhere: python3 fuzz/make_library_seeds.py
"""

import os
import random
import re
import sqlite3
import struct
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "Source", "Library", "Database", "FileBrowserDatabase.cpp")
OUT = os.path.join(HERE, "corpus", "DamagedLibrary")


def schema():
    text = open(SOURCE, encoding="utf-8").read()
    return re.search(r'schemaScript = R"sql\((.*?)\)sql"', text, re.S).group(1)


def build(folder, with_log):
    path = os.path.join(folder, "lib.db")
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA page_size = 512")
    db.execute("PRAGMA journal_mode = WAL")
    db.executescript(schema())
    db.execute("PRAGMA user_version = 1")
    db.execute("INSERT INTO favourites VALUES ('c0ffee', 'fav.wav')")
    db.execute("INSERT INTO recently_used VALUES ('beef', 'recent.wav', 1700000000)")
    for i in range(30):
        p = "/irs/Pack %d/cab %d.wav" % (i // 10, i)
        db.execute(
            "INSERT INTO files (path, pathHash, name, parentDir, contentHash) VALUES (?, ?, ?, ?, ?)",
            (p, "h%d" % i, "cab %d.wav" % i, "/irs/Pack %d" % (i // 10), "d%d" % i),
        )
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    log = b""
    if with_log:
        db.execute("PRAGMA wal_autocheckpoint = 0")
        db.execute("UPDATE files SET fileSize = 7 WHERE id % 3 = 0")
        # Read while the connection is open: its close would copy the log into the file.
        log = open(path + "-wal", "rb").read()
    image = open(path, "rb").read()
    db.close()
    return image, log


def garble_frames(log):
    data = bytearray(log)
    magic, _, page_size = struct.unpack(">III", data[0:12])
    fmt = ">II" if magic & 1 else "<II"
    s0, s1 = struct.unpack(">II", data[24:32])
    frame = 32
    while frame + 24 + page_size <= len(data):
        if struct.unpack(">I", data[frame : frame + 4])[0] != 1:
            data[frame + 24 : frame + 24 + page_size] = b"\xa5" * page_size
        for block in (data[frame : frame + 8], data[frame + 24 : frame + 24 + page_size]):
            for i in range(0, len(block), 8):
                a, b = struct.unpack(fmt, block[i : i + 8])
                s0 = (s0 + a + s1) & 0xFFFFFFFF
                s1 = (s1 + b + s0) & 0xFFFFFFFF
        data[frame + 16 : frame + 24] = struct.pack(">II", s0, s1)
        frame += 24 + page_size
    return bytes(data)


def with_log(image, log):
    size = max(len(image), len(log))
    return b"\x01" + image.ljust(size, b"\0") + log.ljust(size, b"\0")


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        image, _ = build(folder, False)
    with tempfile.TemporaryDirectory() as folder:
        logged_image, log = build(folder, True)
    rng = random.Random(7)
    pages = len(image) // 512
    changed = bytearray(image)
    changed[512 * (pages * 2 // 3) : 512 * (pages * 2 // 3) + 8] = b"\xa5" * 8
    zeroed = b"\0" * 512 + image[512:]
    seeds = {
        "sound": b"\0" + image,
        "cut-short": b"\0" + image[: len(image) * 3 // 5 + 100],
        "bytes-changed": b"\0" + bytes(changed),
        "first-page-zeroed": b"\0" + zeroed,
        "random-bytes": b"\0" + bytes(rng.randrange(256) for _ in range(2048)),
        "empty": b"\0",
        "sound-with-log": with_log(logged_image, log),
        "garbage-log": with_log(logged_image, garble_frames(log)),
    }
    for name, data in seeds.items():
        assert len(data) <= 65536, name
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
