#!/usr/bin/env python3
"""Each folder of src/ includes only the folders its library links, directly or through another of
ours, and no folder's library reaches itself: the dependencies point one way, down."""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
folders = sorted(p.name for p in src.iterdir() if (p / "CMakeLists.txt").is_file())

links = {}
for folder in folders:
    text = (src / folder / "CMakeLists.txt").read_text()
    named = re.findall(r"target_link_libraries\(\s*" + folder + r"\s+PUBLIC([^)]*)\)", text)
    links[folder] = {word for words in named for word in words.split() if word in folders}


def below(folder, seen=()):
    reached = set()
    for lower in links[folder]:
        if lower in seen:
            sys.exit(f"the libraries of src/ link in a circle: {' -> '.join(seen + (folder, lower))}")
        reached |= {lower} | below(lower, seen + (folder,))
    return reached


faults = []
for folder in folders:
    allowed = below(folder) | {folder}
    for path in sorted((src / folder).iterdir()):
        if path.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = re.match(r'\s*#\s*include\s+"([a-z]+)/', line)
            if match and match.group(1) in folders and match.group(1) not in allowed:
                faults.append(f"src/{folder}/{path.name}:{number} includes {match.group(1)}/, which "
                              f"the library {folder} does not link")
if faults:
    print("\n".join(faults))
    sys.exit(1)
print(f"{len(folders)} folders: " + ", ".join(f"{f} -> {' '.join(sorted(links[f])) or '(none)'}" for f in folders))
