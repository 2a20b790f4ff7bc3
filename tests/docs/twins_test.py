#!/usr/bin/python3
"""The Portuguese twins of the operations guide and the manual page keep in step with the English ones.

An office follows either: both have the same sections in the same order, the same rows in every table,
and the same commands, SQL and examples byte for byte. Usage: twins_test.py <source folder>.
"""
import re
import sys
from pathlib import Path


def markdown_outline(text):
    """Headings (their level), tables (their row and column counts) and code blocks, in order."""
    outline, code, table, in_code = [], [], None, False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            if in_code:
                outline.append(("code", "\n".join(code)))
                code = []
            in_code = not in_code
            continue
        if in_code:
            code.append(line)
            continue
        if line.startswith("|"):
            columns = len(line.strip().strip("|").split("|"))
            table = (table or []) + [columns]
            continue
        if table is not None:
            outline.append(("table", tuple(table)))
            table = None
        heading = re.match(r"^(#+) ", line)
        if heading:
            outline.append(("heading", len(heading.group(1))))
    if table is not None:
        outline.append(("table", tuple(table)))
    return outline


def manual_outline(text):
    """Sections and subsections, the options and items (.TP), and the examples (.nf ... .fi) verbatim."""
    outline, block = [], None
    for line in text.splitlines():
        if line == ".nf":
            block = []
            continue
        if line == ".fi" and block is not None:
            outline.append(("example", "\n".join(block)))
            block = None
            continue
        if block is not None:
            block.append(line)
            continue
        request = line.split(" ", 1)[0]
        if request in (".SH", ".SS", ".TP", ".IP"):
            outline.append((request, None))
    return outline


def describe(item):
    kind, value = item
    return f"{kind} {value!r}"[:200]


def compare(name, english, portuguese):
    failures = 0
    for index in range(max(len(english), len(portuguese))):
        a = english[index] if index < len(english) else None
        b = portuguese[index] if index < len(portuguese) else None
        if a != b:
            print(f"{name}: item {index + 1} differs:\n  English:    {describe(a) if a else '(none)'}"
                  f"\n  Portuguese: {describe(b) if b else '(none)'}")
            failures += 1
            break  # the first difference; the rest would only follow from it
    return failures


def main():
    docs = Path(sys.argv[1]) / "docs"
    failures = compare("docs/operations.pt_BR.md",
                       markdown_outline((docs / "operations.md").read_text(encoding="utf-8")),
                       markdown_outline((docs / "operations.pt_BR.md").read_text(encoding="utf-8")))
    failures += compare("docs/remetron.pt_BR.1",
                        manual_outline((docs / "remetron.1").read_text(encoding="utf-8")),
                        manual_outline((docs / "remetron.pt_BR.1").read_text(encoding="utf-8")))
    # Each names the other, so that a reader of either finds the twin.
    for page, twin in (("operations.md", "operations.pt_BR.md"), ("operations.pt_BR.md", "operations.md")):
        if twin not in (docs / page).read_text(encoding="utf-8"):
            print(f"docs/{page} does not link to docs/{twin}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
