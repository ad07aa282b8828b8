#!/usr/bin/python3
"""Checks the shortcut reader against libyal's liblnk (pylnk) on every .lnk of the folders
named: the LinkInfo path, relative path, working folder, arguments, icon location,
environment target and description must be the same. What the reader took comes either from
the shortcut_fields program (--fields) or from the .json beside each .lnk (--manifests), as
the Windows test under Wine writes them.

    liblnk_agrees.py --fields build/linux/.../shortcut_fields FOLDER...
    liblnk_agrees.py --manifests FOLDER...
"""
import glob
import json
import os
import subprocess
import sys

import pylnk

FIELDS = {
    "local_path": "local_path",
    "relative_path": "relative_path",
    "working_directory": "working_directory",
    "arguments": "command_line_arguments",
    "icon_location": "icon_location",
    "environment_target": "environment_variables_location",
    "description": "description",
}


def liblnk_fields(path):
    f = pylnk.file()
    # The reader takes ANSI text as Windows-1251; liblnk is told the same.
    f.set_ascii_codepage("windows-1251")
    f.open(path)
    try:
        return {ours: getattr(f, theirs) or "" for ours, theirs in FIELDS.items()}
    finally:
        f.close()


def main(argv):
    if len(argv) < 2 or argv[0] not in ("--fields", "--manifests") or (
            argv[0] == "--fields" and len(argv) < 3):
        print(__doc__)
        return 2
    if argv[0] == "--fields":
        program, folders = argv[1], argv[2:]
    else:
        program, folders = None, argv[1:]
    files = sorted(p for folder in folders for p in glob.glob(os.path.join(folder, "*.lnk")))
    if not files:
        print("no shortcuts in", folders)
        return 1
    ours = {}
    if program:
        out = subprocess.run([program] + files, capture_output=True, text=True).stdout
        for line in out.splitlines():
            record = json.loads(line)
            ours[record["file"]] = record
    else:
        for path in files:
            with open(os.path.splitext(path)[0] + ".json", encoding="utf-8") as f:
                ours[path] = json.load(f)
    wrong = 0
    for path in files:
        record = ours.get(path)
        if not record or not record.get("shortcut"):
            print(f"{path}: the reader did not take it as a shortcut")
            wrong += 1
            continue
        theirs = liblnk_fields(path)
        for field, value in theirs.items():
            if record[field] != value:
                print(f"{path}: {field}: reader {record[field]!r}, liblnk {value!r}")
                wrong += 1
    if wrong:
        print(f"{wrong} disagreements")
        return 1
    print(f"reader and liblnk agree on {len(files)} shortcuts")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
