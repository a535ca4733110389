#!/usr/bin/python3
"""Reads a ZIP archive with Python's zipfile and prints one JSON object: each
entry's name as the bytes the archive stores (zipfile decodes a name with
the UTF-8 flag as UTF-8 and any other as CP437, both reversible), its flag
bits, the central header's extra fields and the SHA-256 of its contents (of
an encrypted entry, which zipfile cannot decrypt, none)."""
import hashlib
import json
import sys
import zipfile


def stored_name(info):
    return info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


def digest(archive, info):
    if info.is_dir() or info.flag_bits & 0x1:
        return ""
    sha = hashlib.sha256()
    with archive.open(info) as member:  # read to the end: the CRC is checked
        for chunk in iter(lambda: member.read(1 << 20), b""):
            sha.update(chunk)
    return sha.hexdigest()


def main(path):
    report = {"error": "", "entries": []}
    try:
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                report["entries"].append({
                    "name": stored_name(info).hex(),
                    "flags": info.flag_bits,
                    "extra": info.extra.hex(),
                    "sha256": digest(archive, info),
                })
    except Exception as error:  # the report says what failed
        report["error"] = "%s: %s" % (type(error).__name__, error)
    json.dump(report, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
