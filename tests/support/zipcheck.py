#!/usr/bin/python3
"""Reads a ZIP archive with Python's zipfile (a reader we did not write) and
prints one JSON object: whether it reads cleanly, every entry with its size,
SHA-256, mode, method and flag bits, and any warning Python raised."""
import hashlib
import json
import sys
import warnings
import zipfile


def main(path):
    report = {"readable": False, "error": "", "warnings": [], "entries": []}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            with zipfile.ZipFile(path) as archive:
                # Reading a member to its end checks its CRC (BadZipFile
                # otherwise), so each is read once, as testzip() would.
                for info in archive.infolist():
                    digest = hashlib.sha256()
                    if not info.is_dir():
                        with archive.open(info) as member:
                            for chunk in iter(lambda: member.read(1 << 20), b""):
                                digest.update(chunk)
                    report["entries"].append({
                        "name": info.filename,
                        "is_dir": info.is_dir(),
                        "size": info.file_size,
                        "sha256": digest.hexdigest(),
                        "mode": info.external_attr >> 16,
                        "method": info.compress_type,
                        "flags": info.flag_bits,
                        "extra_len": len(info.extra),
                    })
            report["readable"] = True
        except Exception as error:  # the report says what failed
            report["error"] = "%s: %s" % (type(error).__name__, error)
        report["warnings"] = [str(w.message) for w in caught]
    json.dump(report, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
