#!/usr/bin/env bash
# Runs the fuzz targets from their seed corpora for a fixed time each, several at once.
#   bash fuzz/run.sh [SECONDS] [TARGET...]     (default 30 s, every target)
# FUZZ_BUILD: the fuzz build folder (default build-fuzz); FUZZ_JOBS: targets run at once (4);
# FUZZ_SEED: the mutation seed (1, so that a run repeats what the last one tried).
# Working files (new corpus entries, crash inputs, logs) stay under FUZZ_BUILD/fuzz-runs.
# Exits non-zero when any target finds a crash, a leak, a time-out or runs out of memory, and
# when a target has no seed input (its seeds are the archive fixtures and those were not found):
# such a target still runs, from nothing, but its run is not a pass. FUZZ_ALLOW_UNSEEDED=1 lets
# such targets pass, still named.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-4}
seconds=${1:-30}
shift || true
work=$build/fuzz-runs

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for bin in "$build"/fuzzers/fuzz_*; do targets+=("$(basename "$bin")"); done
fi

# Largest input per target: big enough for the seeds, small enough to keep each run quick.
max_len() {
    case "$1" in
    fuzz_settings_json | fuzz_7z_listing | fuzz_text_pages) echo 16384 ;;
    *) echo 65536 ;;
    esac
}

bash "$root/fuzz/make_corpus.sh" "$work/seeds" >/dev/null
run_one() {
    local t=$1
    local dir=$work/$t
    rm -rf "$dir/tmp" && mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
    # Each target gets its own temporary folder, so nothing lands in the system's. liblzma
    # reserves the dictionary an archive's header asks for (up to 4 GiB) and touches only what it
    # decodes; under ASan that reservation alone takes seconds, so a block larger than the memory
    # limit fails as it may on a machine without overcommit, and the readers' error path runs.
    TMPDIR=$dir/tmp \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:allocator_may_return_null=1:max_allocation_size_mb=2000 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0 \
        "$build/fuzzers/$t" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -max_len="$(max_len "$t")" -close_fd_mask=1 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/" "$dir/corpus" "$work/seeds/$t" >"$dir/log" 2>&1
}

failed=()
unseeded=()
declare -A pids=()
for t in "${targets[@]}"; do
    if [ ! -x "$build/fuzzers/$t" ]; then
        echo "no such fuzz target: $t" >&2
        exit 2
    fi
    if [ -z "$(find "$work/seeds/$t" -type f -print -quit 2>/dev/null)" ]; then
        unseeded+=("$t")
        echo "fuzz NO SEED $t: no seed input in $work/seeds/$t, it starts from nothing" >&2
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_one "$t" &
    pids[$t]=$!
done
is_unseeded() {
    local u
    for u in "${unseeded[@]}"; do [ "$u" = "$1" ] && return 0; done
    return 1
}
passed=0
for t in "${targets[@]}"; do
    if wait "${pids[$t]}"; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$' || echo '?')
        if is_unseeded "$t"; then
            echo "fuzz NO SEED $t ($seconds s, $runs runs, from no seed input)" >&2
            [ "${FUZZ_ALLOW_UNSEEDED:-0}" = 1 ] && passed=$((passed + 1))
        else
            echo "fuzz ok   $t ($seconds s, $runs runs)"
            passed=$((passed + 1))
        fi
    else
        failed+=("$t")
        echo "fuzz FAIL $t: see $work/$t/log and $work/$t/artifacts/" >&2
        grep -m 3 -E 'ERROR|SUMMARY|runtime error' "$work/$t/log" >&2 || true
    fi
done
summary="fuzz: $passed passed, ${#failed[@]} failed"
if [ ${#unseeded[@]} -gt 0 ]; then
    summary+=", ${#unseeded[@]} without a seed (${unseeded[*]}): put the archive fixtures beside"
    summary+=" the checkout or set VARNOCK_FIXTURES_DIR"
fi
echo "$summary"
[ "$passed" -eq ${#targets[@]} ]
