#!/usr/bin/env python3
"""Checks that the vision reader's request bodies are valid chat-completion
requests by OpenAI's own OpenAPI description.

Usage: validate_requests.py OPENAPI_JSON PRINTER
Exits 77 (skipped) when the description is not available."""
import json
import subprocess
import sys

import jsonschema

description_path, printer = sys.argv[1], sys.argv[2]
try:
    with open(description_path, encoding="utf-8") as file:
        description = json.load(file)
except FileNotFoundError:
    print(f"skipped: {description_path} is not here")
    sys.exit(77)

schema = {"$ref": "#/components/schemas/CreateChatCompletionRequest", "components": description["components"]}
validator = jsonschema.Draft202012Validator(schema)
bodies = [part for part in subprocess.run([printer], check=True, capture_output=True).stdout.split(b"\0") if part]
if len(bodies) != 2:
    sys.exit(f"expected two bodies, got {len(bodies)}")
failed = False
for body in bodies:
    request = json.loads(body.decode("utf-8"))
    errors = sorted(validator.iter_errors(request), key=lambda error: list(error.path))
    for error in errors:
        failed = True
        print(f"{request['model']}: {list(error.path)}: {error.message}")
    if not errors:
        print(f"{request['model']}: valid")
sys.exit(1 if failed else 0)
