#!/usr/bin/env python3
"""The JSON report of the demo installation, made by the real program: valid
against docs/package-report.schema.json, every special value read back by the
documented rule (an independent reader of the escape), and the comparison's
exit statuses, messages and JSON output.

Usage: demo_report_test.py TOOL OLMIRA_REG SOURCE_DIR"""
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("SKIPPED: python3-jsonschema is not installed")
    sys.exit(77)

tool, reg, source = sys.argv[1:4]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def text_bytes(obj, name):
    """The bytes a text member stands for: name_hex when present."""
    if name + "_hex" in obj:
        return bytes.fromhex(obj[name + "_hex"])
    return obj[name].encode("utf-8")


def value_bytes(value):
    """The whole data of a registry value, by the schema's rule."""
    if "data_hex" in value:
        return bytes.fromhex(value["data_hex"])
    if isinstance(value["data"], int):
        return value["data"].to_bytes(4, "little")
    return value["data"].encode("utf-8") + b"\0"


def run(*args, **kw):
    return subprocess.run([tool, *args], capture_output=True, env=env, **kw)


with tempfile.TemporaryDirectory() as work:
    root = os.path.join(work, "demo")
    env = dict(os.environ, OLMIRA_MACHINE_HIVE=root + "/machine.hive", OLMIRA_USER_HIVE=root + "/user.hive",
               OLMIRA_SYSTEM_DIR=root + "/system")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    subprocess.run(["bash", os.path.join(source, "scripts/demo-provision.sh"), root, reg], env=env, check=True,
                   capture_output=True)
    report_path = os.path.join(work, "report.json")
    made = run("--report", "--format", "json", "--output", report_path)
    check(made.returncode == 0, f"report: exit {made.returncode}: {made.stderr!r}")
    with open(report_path, "rb") as f:
        raw = f.read()
    report = json.loads(raw)
    with open(os.path.join(source, "docs/package-report.schema.json")) as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    errors = [e.message for e in jsonschema.Draft7Validator(schema).iter_errors(report)]
    check(not errors, f"report does not match the schema: {errors[:3]}")

    # The same document on standard output.
    shown = run("--report", "--format", "json")
    check(json.loads(shown.stdout)["registry"] == report["registry"], "standard output differs from --output")

    values = {}
    for key in report["registry"]["HKEY_LOCAL_MACHINE"]:
        for value in key["values"]:
            values[(text_bytes(key, "path"), text_bytes(value, "name"))] = (value["type"], value_bytes(value))
    montages = b"Software\\Trabeq\\OLMIRA\\Montages"
    listed = values.get((montages, b"List"))
    check(listed is not None and listed[0] == "REG_SZ" and len(listed[1]) == 300 and listed[1].endswith(b".mtg\0"),
          f"the 300-byte list: {listed!r}")
    check(values.get((montages, b"Site")) == ("REG_SZ", b"Clinique Sainte-H\xe9l\xe8ne\0"),
          f"the Latin-1 text: {values.get((montages, b'Site'))!r}")
    check(values.get((b"Software\\Trabeq\\OLMIRA", b"Signature")) == ("REG_BINARY", b"OLMIRA"), "the binary signature")
    check(values.get((b"Software\\Trabeq\\OLMIRA", b"Flags")) == ("REG_DWORD", b"\xff\xff\xff\xff"), "the number")
    check(values.get((b"Software\\Trabeq\\OLMIRA\\Viewer", b"Palette")) == ("REG_EXPAND_SZ", b"gray\0"),
          "the expandable text")
    check(b"Sainte-H\xef\xbf\xbdl" in raw, "the Latin-1 text is not shown readable (U+FFFD for each invalid byte)")

    # Comparisons: (arguments, exit status, piece of standard output, piece of standard error).
    bad = os.path.join(work, "bad.json")
    with open(bad, "w") as f:
        f.write('{"format": "olmira-package-report", "schema_version": 1')
    cases = [
        (["--compare", report_path, report_path], 0, b"No differences.", b""),
        (["--compare", report_path], 0, b"Current:   this machine", b""),
        (["--compare", os.path.join(work, "none.json")], 2, b"", b"cannot read '" + work.encode() + b"/none.json'"),
        (["--compare", report_path, bad], 2, b"", b"'" + bad.encode() + b"' is not valid JSON"),
        (["--report", "--format", "xml"], None, b"", b"--format"),
        (["--compare", report_path, report_path, report_path], 2, b"", b""),
    ]
    for args, status, out, err in cases:
        result = run(*args)
        if status is None:
            check(result.returncode != 0, f"{args}: accepted")
        else:
            check(result.returncode == status, f"{args}: exit {result.returncode}, expected {status}: {result.stderr!r}")
        check(out in result.stdout, f"{args}: {out!r} not in {result.stdout!r}")
        check(err in result.stderr, f"{args}: {err!r} not in {result.stderr!r}")

    # A difference, as JSON, valid against its own schema.
    changed = json.loads(raw)
    changed["registry"]["HKEY_LOCAL_MACHINE"][0]["values"][1]["data"] = "4.2.2"
    changed_path = os.path.join(work, "changed.json")
    with open(changed_path, "w") as f:
        json.dump(changed, f)
    differences_path = os.path.join(work, "differences.json")
    result = run("--compare", report_path, changed_path, "--format", "json", "--output", differences_path)
    check(result.returncode == 1, f"changed: exit {result.returncode}: {result.stderr!r}")
    with open(differences_path) as f:
        differences = json.load(f)
    with open(os.path.join(source, "docs/package-comparison.schema.json")) as f:
        comparison_schema = json.load(f)
    errors = [e.message for e in jsonschema.Draft7Validator(comparison_schema).iter_errors(differences)]
    check(not errors, f"differences do not match their schema: {errors[:3]}")
    check([(d["item"], d["field"], d["old"]["data"], d["new"]["data"]) for d in differences["differences"]]
          == [("value", "Version", "4.2.1", "4.2.2")], f"differences: {differences['differences']}")

for failure in failures:
    print("FAIL:", failure)
print("ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
