# SPDX-License-Identifier: MIT
# The summary of a run of the gates, from ctest's JUnit report REPORT: a
# line for each gate, in ctest's order, with its outcome and time; under
# each that failed or did not run, the last lines of its output, which name
# its cause, and where its whole output is (LOG); and a last line that
# counts them, "gates: N passed, N failed". No packaged tool prints a JUnit
# report so, with a failure's last lines, not its first. Fails where the
# report is missing or lists no gate.
#
#   python3 .ci/summary.py REPORT LOG
import sys
import xml.etree.ElementTree as ElementTree

CAUSE_LINES = 6
LINE_WIDTH = 300

report, log = sys.argv[1:3]
try:
    cases = ElementTree.parse(report).getroot().iter("testcase")
except (OSError, ElementTree.ParseError) as error:
    sys.exit(f"summary: ctest wrote no report that can be read: {error}")

passed = failed = 0
for case in cases:
    status = case.get("status")
    outcome = {"run": "passed", "fail": "FAILED"}.get(status, "NOT RUN")
    print(f"{case.get('name'):<16} {outcome:<7} in {float(case.get('time', 0)):4.0f} s")
    if outcome == "passed":
        passed += 1
        continue
    failed += 1
    skipped = case.find("skipped")
    if skipped is not None:
        print(f"    ctest did not run it: {skipped.get('message')}")
    output = (case.findtext("system-out") or "").rstrip("\n").splitlines()
    for line in output[-CAUSE_LINES:] or ["it printed nothing"]:
        print(f"    {line[:LINE_WIDTH]}")
    print(f"    its whole output: {log}")
if passed + failed == 0:
    sys.exit("summary: ctest's report lists no gate")
print(f"gates: {passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
