#!/usr/bin/env bash
# Installs what is missing, builds what a merge needs (the toolkit with its
# schemas, the plugin and the host; no tests or benchmarks), and merges the
# bundled example models (a site with a building, a structure, a set of
# services) into one file.
set -euo pipefail
cd "$(dirname "$0")"
./build.sh tarnwick brevant
work="$PWD/build/example-run"
rm -rf "$work"
mkdir -p "$work"
cp examples/*.ifc "$work/"
# A user folder of its own, so that an answer remembered by an earlier run on
# this machine cannot override --guid.
XDG_DATA_HOME="$work/user" build/bin/tarnwick --guid keep --output "$work/merged.ifc" \
  "$work/site.ifc" "$work/structure.ifc" "$work/services.ifc"
echo "Merged file: $work/merged.ifc"
echo "Instances per type (most common first):"
grep -o '^#[0-9]*=[A-Z0-9]*' "$work/merged.ifc" | cut -d= -f2 | sort | uniq -c | sort -rn | head -15
