#!/usr/bin/env python3
"""Writes a zip whose bytes depend only on the files' names and contents.

Every entry is stored under --prefix, in sorted order, dated at --epoch (seconds since 1970,
UTC; dates before 1980 are written as 1980-01-01, the first a zip can hold), with fixed
permissions (folders 755, files 644) and no extra fields; the data is deflated at level 9.
The zip is written beside --out and renamed over it only once it is complete.

    deterministic_zip.py --root DIR --prefix NAME --epoch SECONDS --out FILE.zip
"""

import argparse
import os
import sys
import time
import zipfile

FIRST_ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def zip_time(epoch):
    stamp = time.gmtime(epoch)[:6]
    return max(stamp, FIRST_ZIP_TIME)


def entries(root):
    """Paths of the folders (ending in '/') and files under root, relative, sorted."""
    found = []
    for folder, folders, files in os.walk(root):
        folders.sort()
        relative = os.path.relpath(folder, root)
        if relative != ".":
            found.append(relative.replace(os.sep, "/") + "/")
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                sys.exit(f"deterministic_zip: {path} is not a regular file")
            found.append(os.path.relpath(path, root).replace(os.sep, "/"))
    return sorted(found)


def info(name, date_time, folder):
    entry = zipfile.ZipInfo(name, date_time)
    entry.create_system = 3  # Unix, so that the permissions below are read
    if folder:
        entry.external_attr = (0o40755 << 16) | 0x10
        entry.compress_type = zipfile.ZIP_STORED
    else:
        entry.external_attr = 0o100644 << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
    return entry


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--epoch", required=True, type=int)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    date_time = zip_time(args.epoch)
    partial = args.out + ".partial"
    with zipfile.ZipFile(partial, "w", compresslevel=9) as archive:
        archive.writestr(info(args.prefix + "/", date_time, True), b"")
        for name in entries(args.root):
            folder = name.endswith("/")
            data = b""
            if not folder:
                with open(os.path.join(args.root, name), "rb") as source:
                    data = source.read()
            archive.writestr(info(args.prefix + "/" + name, date_time, folder), data,
                             compresslevel=9)
    os.replace(partial, args.out)


if __name__ == "__main__":
    main()
