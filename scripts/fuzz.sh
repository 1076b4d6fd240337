#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/: each for a given time, several at once.
#   scripts/fuzz.sh [-t seconds] [-j jobs] [-b build-dir] [target...]
# Without targets, every fuzz/*_fuzz.cpp runs; -j also bounds the build. The build folder
# (default build-fuzz) is configured with clang and TOLVANE_FUZZ=ON and built first. Each
# target starts from its checked-in seed corpus and the seeds fuzz/seeds makes from source,
# grows a working corpus in <build>/fuzz-runs/<target>/corpus and leaves a finding there as
# crash-*, timeout-*, leak-* or oom-*; its temporary files go to a folder below /dev/shm
# (removed after the run) or, without one, <build>/fuzz-runs/<target>/tmp.
# Exits non-zero when any target found something.
# TOLVANE_FUZZ_CMAKE_ARGS adds configure options (CI: -DTOLVANE_WERROR=ON).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
jobs=4
build="$here/build-fuzz"
while getopts "t:j:b:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) build=$(realpath -m "$OPTARG") ;;
    *) echo "usage: $0 [-t seconds] [-j jobs] [-b build-dir] [target...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

# Named targets are built alone; without names the whole project is built (with clang, as
# CI checks) and every target runs.
targets=("$@")
build_what=(--target "${targets[@]/#/fuzz_}")
if [ ${#targets[@]} -eq 0 ]; then
  build_what=()
  for f in "$here"/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    targets+=("$n")
  done
fi
for t in "${targets[@]}"; do
  [ -f "$here/fuzz/${t}_fuzz.cpp" ] || { echo "fuzz: no target named $t" >&2; exit 2; }
done

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVANE_FUZZ=ON -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=OFF -DTOLVANE_PROGRAMS=OFF ${TOLVANE_FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs" "${build_what[@]}"
# Seeds that are images (cartridges, guest code) are made from source, not kept as files.
rm -rf "$build/fuzz-seeds"
"$here/fuzz/seeds/make_seeds.sh" "$build/fuzz-seeds"

runs="$build/fuzz-runs"
# The runtime's safe writer syncs every file it writes, which on a disk is most of the time of
# the targets that write files; a memory-backed folder takes the scratch files when there is one.
scratch_base=
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_base=/dev/shm; fi
run_one() {
  local t=$1 dir="$runs/$1" tmp rc=0
  rm -rf "$dir/tmp" "$dir"/crash-* "$dir"/timeout-* "$dir"/leak-* "$dir"/oom-* "$dir"/slow-unit-*
  mkdir -p "$dir/corpus"
  local seeds=()
  for s in "$here/fuzz/corpus/$t" "$build/fuzz-seeds/$t"; do [ -d "$s" ] && seeds+=("$s"); done
  if [ -n "$scratch_base" ]; then tmp=$(mktemp -d "$scratch_base/tolvane-fuzz-$t.XXXXXX"); else tmp="$dir/tmp"; fi
  mkdir -p "$tmp/home"
  # A slow unit (more than 10 s) is a finding: every target bounds its own work per input.
  # HOME and the XDG folders point into the scratch, so a run never touches the user's own
  # settings, saves or rescue folder.
  (cd "$dir" && TMPDIR="$tmp" HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" \
    XDG_STATE_HOME="$tmp/home/.local/state" XDG_DATA_HOME="$tmp/home/.local/share" \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
    -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" "${seeds[@]}" >"$dir/log" 2>&1) || rc=$?
  if [ -n "$scratch_base" ]; then rm -rf "$tmp"; fi
  return $rc
}
export -f run_one
export build runs here seconds scratch_base

status=0
passed=0
failed=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {} || status=1
for t in "${targets[@]}"; do
  log="$runs/$t/log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  findings=$(find "$runs/$t" -maxdepth 1 \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) | wc -l)
  printf 'fuzz %-14s executions=%-10s findings=%s\n' "$t" "${execs:-?}" "$findings"
  if [ "$findings" -ne 0 ] || [ -z "$execs" ]; then
    status=1
    failed=$((failed + 1))
    tail -n 30 "$log" >&2
  else
    passed=$((passed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
