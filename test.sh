#!/usr/bin/env bash
# Installs what is missing, builds everything (what ./run.sh builds, the
# tests and the benchmarks), and runs every test. The last lines say how
# many tests were skipped and why (a test skips where the machine lacks what
# it needs: the sample models of ../shared/corpus, root, a locale), so that
# a run that skipped many is not taken for one that tested everything.
set -euo pipefail
cd "$(dirname "$0")"
./build.sh
record="$(mktemp "${TMPDIR:-/tmp}/brevant-tests.XXXXXX")"
trap 'rm -f -- "$record"' EXIT
status=0
ctest --test-dir build --output-on-failure -j "$(nproc)" --output-junit "$record" || status=$?
python3 - "$record" <<'SKIPPED' || true
import collections, re, sys, xml.etree.ElementTree as tree
cases = tree.parse(sys.argv[1]).getroot().findall("testcase")
reasons = collections.Counter()
for case in cases:
    if case.get("status") == "disabled":
        reasons["disabled (DISABLED_ in its name)"] += 1
    elif case.get("status") == "notrun":
        out = case.findtext("system-out") or ""
        said = re.search(r": Skipped\n(.*)", out)
        reason = said.group(1).strip() if said and said.group(1).strip() else "no reason given"
        # A path names the one file that was missing: the reason is the same
        # for all of them.
        reasons[re.sub(r' "?\.{0,2}/[^"\s]*"?', " ...", reason)] += 1
skipped = sum(reasons.values())
print("test.sh: %d of %d tests ran, %d skipped%s" % (len(cases) - skipped, len(cases), skipped, ":" if skipped else ""))
for reason, count in sorted(reasons.items(), key=lambda item: (-item[1], item[0])):
    print("%6d  %s" % (count, reason))
SKIPPED
exit $status
