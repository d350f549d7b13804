#!/usr/bin/env bash
# Builds the project from scratch and prints the wall time of the whole build
# and the compile time of each schema's generated units, so that the cost of
# a schema (or of a change to the generator) can be compared from one run to
# the next.
#
#   tools/build_time.sh [-j N] [--target TARGET] [BUILD_DIR]
#
# N defaults to 2 (the size of a small CI machine); TARGET to everything
# (brevant_ifc builds the library alone); BUILD_DIR defaults to a fresh
# temporary directory, which is removed afterwards; one given must be new,
# empty or a folder this script built in before (its stamp, build_time.stamp,
# stands there), which is emptied first and kept: any other folder is
# refused as it is, and so is one that holds the sources, a .git or a
# CMakeLists.txt, whatever else it holds. Every compiler call
# is timed by a launcher: the per-part figures are the sums over that part's
# translation units of the wall time and of the compiler's CPU time (the
# steadier figure when the machine is busy with other work).
set -euo pipefail
usage() { echo "usage: tools/build_time.sh [-j N] [--target TARGET] [BUILD_DIR]"; }
# A wrong command line: what is wrong and the usage, status 2.
refuse() {
  echo "build_time.sh: $1" >&2
  usage >&2
  exit 2
}
jobs=2
target=()
build_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help)
      usage
      echo "Builds the project from scratch in BUILD_DIR (new, empty, or one this script"
      echo "built in before, which is emptied first) or in a temporary folder removed"
      echo "afterwards, and prints the wall and compiler CPU time of each part."
      exit 0 ;;
    -j) [ $# -ge 2 ] || refuse "-j needs a number of jobs"; jobs="$2"; shift 2 ;;
    -j*) jobs="${1#-j}"; shift ;;
    --target) [ $# -ge 2 ] || refuse "--target needs a target"; target=(--target "$2"); shift 2 ;;
    --) shift; [ $# -le 1 ] || refuse "one BUILD_DIR at most"; build_dir="${1:-}"; break ;;
    -*) refuse "unknown option $1" ;;
    *) [ -z "$build_dir" ] || refuse "one BUILD_DIR at most"; build_dir="$1"; shift ;;
  esac
done
[[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]] || refuse "-j needs a whole number of jobs from 1 to 9999, not '$jobs'"
# Folders are compared by their real paths: through a link, or a folder
# named through one, they are the same folders. The sources are the
# script's own checkout's, also where it is run through a link to it (one
# in ~/bin): the link's folder holds no sources.
source_dir="$(cd "$(dirname "$(realpath -- "$0")")/.." && pwd -P)"
cleanup=""
# The build runs as a process group of its own: a signal to this script is
# passed on to the whole build, which is waited for before the temporary
# folder is removed (a compiler still writing into it would leave it half
# removed, or left behind).
# The build is handed a signal its compilers clean up after: a compiler
# removes its temporary files on INT, TERM and HUP, and dies by QUIT
# leaving them, so QUIT is handed on as INT. A build stopped (Ctrl-Z) takes
# the signal only once it runs: it is continued after it, as the shell
# continues a stopped job it ends.
running=""
# Whether a process of the group still runs. One whose parent ended before
# it is reaped by the system's first process, which in a container may do
# so only seconds later: until then it is a zombie, which has ended, and
# kill -0 would still find it. Without /proc, kill -0 tells.
group_runs() {
  local group=$1 stat fields
  [ -r /proc/self/stat ] || { kill -0 -- "-$group" 2>/dev/null; return; }
  for stat in /proc/[0-9]*/stat; do
    read -r fields < "$stat" 2>/dev/null || continue
    # The fields after the name (which may hold spaces): state, parent, group.
    set -- ${fields##*) }
    [ "${3:-}" = "$group" ] && [ "${1:-}" != Z ] && [ "${1:-}" != X ] && return 0
  done
  return 1
}
stopped_by() {
  local signal=$1 number=$2
  trap '' INT TERM HUP QUIT TSTP
  [ "$signal" != QUIT ] || signal=INT
  if [ -n "$running" ]; then
    kill -s "$signal" -- "-$running" 2>/dev/null || kill -s "$signal" "$running" 2>/dev/null || true
    kill -s CONT -- "-$running" 2>/dev/null || kill -s CONT "$running" 2>/dev/null || true
    wait "$running" 2>/dev/null || true
    # Its compilers may outlive its first process a moment: the group is
    # waited for too, ten seconds at most, then killed.
    local tries=0
    while group_runs "$running" && [ $tries -lt 200 ]; do
      sleep 0.05
      tries=$((tries + 1))
    done
    kill -s KILL -- "-$running" 2>/dev/null || true
  fi
  [ -z "$cleanup" ] || rm -rf -- "$cleanup"
  trap - EXIT
  exit $((128 + number))
}
trap 'stopped_by INT 2' INT
trap 'stopped_by TERM 15' TERM
trap 'stopped_by HUP 1' HUP
trap 'stopped_by QUIT 3' QUIT
# Ctrl-Z (TSTP) reaches the terminal's group, which the build is not in: it
# is passed on, and the script stops itself after its build, as a job does;
# the shell's fg or bg continues the script, which then continues its build.
# CONT is not trapped: bash runs one trap of those that come together in a
# wait, and timeout sends CONT just after its TERM, whose trap was then
# passed over, leaving the build to run on once timeout killed the script.
suspended() {
  [ -z "$running" ] || kill -s TSTP -- "-$running" 2>/dev/null || true
  kill -s STOP $$
  [ -z "$running" ] || kill -s CONT -- "-$running" 2>/dev/null || true
}
trap suspended TSTP
# Runs a command as its own process group and waits for it; its status is
# the command's. A signal the script takes and goes on from (TSTP)
# ends a wait early: the command is waited for again while it lives.
run_as_group() {
  set -m
  "$@" &
  running=$!
  set +m
  local status=0
  while :; do
    status=0
    wait "$running" || status=$?
    kill -0 "$running" 2>/dev/null || break
  done
  running=""
  return $status
}
# A step that failed where the file system of `folder` has (nearly) no
# room left is said to have had none: its own messages above (a
# compiler's, the schema generator's traceback) say it in their words, if
# at all. Any failed step ends the script with status 1; 2 is a refused
# command line's.
step_failed() {
  local what=$1 folder=$2 status=$3 free
  free=$(df -Pk -- "$folder" 2>/dev/null | awk 'NR == 2 { print int($4 / 1024) }')
  if [ -n "$free" ] && [ "$free" -lt 256 ]; then
    echo "build_time.sh: no room for the build in $folder: its file system has $free MiB free;" \
      "${given_dir:+give a BUILD_DIR with room for a build}${given_dir:-set TMPDIR to a folder with room for a build, or give a BUILD_DIR}" >&2
  else
    echo "build_time.sh: $what failed (status $status)" >&2
  fi
  exit 1
}
given_dir="$build_dir"
if [ -z "$build_dir" ]; then
  build_dir="$(mktemp -d "${TMPDIR:-/tmp}/brevant-build-time.XXXXXX")" ||
    step_failed "making the build folder" "${TMPDIR:-/tmp}" $?
  cleanup="$build_dir"
  trap 'rm -rf -- "$cleanup"' EXIT
fi
# The compiler launcher is run from inside the build folder: its path must
# not depend on the folder the script was started from.
build_dir="$(realpath -m -- "$build_dir")"
# Only a folder of this script's builds is emptied: a new or empty one, or
# one holding the stamp it writes in the folder it builds in, never one of
# the sources or of the user's (a CMakeCache.txt alone says nothing of whose
# the folder is). The stamp is written before the build starts, so that a
# build stopped or failed is still known as this script's.
stamp=build_time.stamp
stamp_text="A build of tools/build_time.sh, which empties this folder before it builds here again."
case "$source_dir/" in
  "${build_dir%/}/"*) echo "build_time.sh: $build_dir holds the sources; give a build folder" >&2; exit 1 ;;
esac
if [ -e "$build_dir" ] && [ ! -d "$build_dir" ]; then
  echo "build_time.sh: $build_dir is not a folder" >&2
  exit 1
fi
if [ -z "$cleanup" ] && [ -d "$build_dir" ] && [ -n "$(ls -A -- "$build_dir")" ]; then
  for sources in .git CMakeLists.txt; do
    if [ -e "$build_dir/$sources" ] || [ -L "$build_dir/$sources" ]; then
      echo "build_time.sh: $build_dir holds a $sources: a project's sources, left as it is;" \
        "give a new or empty folder, or one this script built in" >&2
      exit 1
    fi
  done
  if [ ! -f "$build_dir/$stamp" ] || [ -L "$build_dir/$stamp" ] ||
    [ "$(head -c 1000 -- "$build_dir/$stamp" 2>/dev/null)" != "$stamp_text" ]; then
    echo "build_time.sh: $build_dir is not empty and holds no stamp of a build of this script ($stamp): left as it is;" \
      "give a new or empty folder, or one this script built in" >&2
    exit 1
  fi
  find "$build_dir" -mindepth 1 -maxdepth 1 -exec rm -rf -- {} +
fi
mkdir -p "$build_dir"
echo "$stamp_text" > "$build_dir/$stamp" || step_failed "writing the build folder's stamp" "$build_dir" $?
log="$build_dir/unit-times.txt"

# The launcher runs the compiler and appends "<seconds> <object file>".
launcher="$build_dir/time-unit.sh"
cat > "$launcher" <<'LAUNCHER' || step_failed "writing the compiler launcher" "$build_dir" $?
#!/usr/bin/env bash
start=$(date +%s.%N)
"$@"
status=$?
end=$(date +%s.%N)
# CPU seconds of the compiler (user + system), from the shell's own account
# of its children: steadier than wall time on a busy machine.
# (`times` must run in this shell, not in a pipeline's subshell.)
account=$(mktemp)
times > "$account"
cpu=$(tail -1 "$account" | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
rm -f "$account"
object=""
while [ $# -gt 0 ]; do
  if [ "$1" = "-o" ]; then object="$2"; break; fi
  shift
done
echo "$start $end $cpu $object" >> "$(dirname "$0")/unit-times.txt"
exit $status
LAUNCHER
chmod +x "$launcher"

status=0
run_as_group cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" >/dev/null || status=$?
[ $status -eq 0 ] || step_failed "the configuration" "$build_dir" $status
start=$(date +%s.%N)
run_as_group cmake --build "$build_dir" -j "$jobs" "${target[@]}" >/dev/null || status=$?
[ $status -eq 0 ] || step_failed "the build" "$build_dir" $status
end=$(date +%s.%N)

python3 - "$log" "$start" "$end" "$jobs" <<'REPORT'
import collections, re, sys
log, start, end, jobs = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
groups = collections.OrderedDict()
for line in open(log):
    parts = line.split(maxsplit=3)
    if len(parts) < 4:
        continue
    seconds = float(parts[1]) - float(parts[0])
    cpu = float(parts[2])
    obj = parts[3].strip()
    m = re.search(r"generated/([A-Z0-9_]+)/", obj)
    if m:
        key = "schema " + m.group(1)
    elif "cmake_pch" in obj:
        key = "schema precompiled header"
    elif "brevant_ifc.dir" in obj:
        key = "toolkit"
    else:
        key = "plugin, host, tools, tests"
    units, wall, used = groups.get(key, (0, 0.0, 0.0))
    groups[key] = (units + 1, wall + seconds, used + cpu)
print("Clean build with -j%s: %.0f s wall" % (jobs, float(end) - float(start)))
print("%-32s %6s %10s %10s" % ("part", "units", "wall s", "CPU s"))
for key in sorted(groups):
    units, wall, used = groups[key]
    print("%-32s %6d %10.1f %10.1f" % (key, units, wall, used))
print("%-32s %6d %10.1f %10.1f" % ("all", sum(g[0] for g in groups.values()),
                                    sum(g[1] for g in groups.values()), sum(g[2] for g in groups.values())))
REPORT
