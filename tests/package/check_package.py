#!/usr/bin/env python3
"""Checks the release package as a Layout user on Windows gets it.

INSTALL.txt is plain text for Notepad: UTF-8 with a byte order mark, every line ending in
CR LF, no Markdown marks. Every link of the guide's pages to a file names a file in the zip,
and no page sends its reader into the source tree's code.

    check_package.py FILE.zip      exit status 0, or 1 with one line per fault
"""

import posixpath
import re
import sys
import zipfile


def main():
    faults = []
    with zipfile.ZipFile(sys.argv[1]) as archive:
        names = set(archive.namelist())
        top = sorted(names)[0]  # the package's one folder, "Fennrake-<version>-win64/"
        install = archive.read(top + "INSTALL.txt")
        if not install.startswith(b"\xef\xbb\xbf"):
            faults.append("INSTALL.txt: no UTF-8 byte order mark (Notepad may read it as ANSI)")
        text = install.decode("utf-8-sig")
        for number, line in enumerate(text.split("\n")[:-1], 1):
            if not line.endswith("\r"):
                faults.append(f"INSTALL.txt: line {number} does not end in CR LF")
                break
        for number, line in enumerate(text.splitlines(), 1):
            if re.match(r"^(#+ |\|)", line) or "`" in line or "**" in line or "](" in line:
                faults.append(f"INSTALL.txt: line {number} is Markdown: {line.strip()}")
        if not text.endswith("\r\n"):
            faults.append("INSTALL.txt: the last line does not end in CR LF")
        for name in sorted(n for n in names if n.endswith(".md")):
            page = archive.read(name).decode("utf-8")
            folder = posixpath.dirname(name)
            for target in re.findall(r"\]\(([^)#\s]+)(?:#[^)]*)?\)", page):
                if re.match(r"^[a-z]+:", target):
                    continue  # a web address
                path = posixpath.normpath(posixpath.join(folder, target))
                if path not in names:
                    faults.append(f"{name}: links {target}, which is not in the package")
            for source in sorted(set(re.findall(r"\b(?:sim|module|keying|limits|reset)/[\w/]+"
                                                r"\.(?:cpp|h)\b", page))):
                faults.append(f"{name}: sends the reader to the source file {source}")
    for fault in faults:
        print(f"check_package: {fault}")
    if not faults:
        print(f"check_package: {sys.argv[1]}: INSTALL.txt and the guide's links are sound")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
