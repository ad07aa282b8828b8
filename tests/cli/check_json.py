#!/usr/bin/env python3
"""check_json.py SCHEMA FILE...: each line of each FILE that is not empty is one document of
tarvalis-cli --json, checked against the schema; one line per fault, exit 1 on any."""
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
faults = 0
for name in sys.argv[2:]:
    with open(name, encoding="utf-8", errors="surrogateescape") as f:
        for number, line in enumerate(f, 1):
            if not line.strip():
                continue
            try:
                document = json.loads(line)
            except ValueError as e:
                print(f"{name}:{number}: not JSON: {e}")
                faults += 1
                continue
            for error in validator.iter_errors(document):
                path = "/".join(str(p) for p in error.absolute_path)
                print(f"{name}:{number}: /{path}: {error.message}")
                faults += 1
sys.exit(1 if faults else 0)
