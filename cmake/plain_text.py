#!/usr/bin/env python3
"""Writes a Markdown text as plain text for Windows' Notepad: UTF-8 with a byte order mark,
CR LF line ends, no Markdown marks.

Headings are underlined (= for the first level, - for the others), `code`, **bold** and
[links](target) lose their marks ("text (target)" for a link to elsewhere), and tables become
aligned columns, or, where those would be wider than the text, one entry a row with the other
cells indented beneath it (under their column's name when there are more than two). Indented code and lists stay as they are.

    plain_text.py --in FILE.md --out FILE.txt
"""

import argparse
import re
import textwrap

WIDTH = 96


def inline(text):
    text = re.sub(r"\[([^\]]+)\]\(([^)]+)\)",
                  lambda m: m.group(1) if m.group(2).startswith("#") else
                  f"{m.group(1)} ({m.group(2)})", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\1", text)
    return text.replace("`", "")


def cells(row):
    return [inline(cell.strip()) for cell in row.strip().strip("|").split("|")]


def table(rows):
    header = cells(rows[0])
    body = [cells(row) for row in rows[2:]]
    widths = [max(len(row[i]) if i < len(row) else 0 for row in [header] + body)
              for i in range(len(header))]
    if sum(widths) + 2 * (len(widths) - 1) <= WIDTH:
        def line(row):
            return "  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip()
        return [line(header), "  ".join("-" * w for w in widths)] + [line(row) for row in body]
    out = []
    for row in body:
        out.append(row[0])
        for name, cell in zip(header[1:], row[1:]):
            # With two columns the second needs no name.
            text = cell if len(header) == 2 else f"{name}: {cell}"
            out.extend(textwrap.wrap(text, WIDTH - 4, initial_indent="    ",
                                     subsequent_indent="    " if len(header) == 2 else "      "))
        out.append("")
    return out[:-1]


def convert(lines):
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        heading = re.match(r"^(#+) (.*)$", line)
        if heading:
            title = inline(heading.group(2))
            out += [title, ("=" if len(heading.group(1)) == 1 else "-") * len(title)]
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(lines[i])
                i += 1
            out += table(rows)
            continue
        elif line.startswith("    "):
            out.append(line)  # code: as it is
        else:
            out.append(inline(line))
        i += 1
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--in", dest="source", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with open(args.source, encoding="utf-8") as source:
        lines = source.read().splitlines()
    text = "\r\n".join(convert(lines)).rstrip() + "\r\n"
    with open(args.out, "wb") as out:
        out.write("\ufeff".encode("utf-8") + text.encode("utf-8"))


if __name__ == "__main__":
    main()
