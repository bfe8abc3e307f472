# What the whole-process benches share: the probe that times a program and takes its peak memory,
# the cores they are pinned to, and runs of our program and its peer in turn.
#   LABLET_BENCH_CPUS   cores to pin every run to (taskset list), default the last two
#   LABLET_BENCH_ROUNDS runs of each program, default 15
build=${LABLET_BUILD:-build}
probe="$(cd "$build" && pwd)/bench_probe"
[ -x "$probe" ] || { echo "no $probe: build first" >&2; exit 1; }
if [ -z "${LABLET_BENCH_CPUS:-}" ]; then
  last=$(($(nproc) - 1))
  LABLET_BENCH_CPUS=$((last > 0 ? last - 1 : 0))-$last
fi
rounds=${LABLET_BENCH_ROUNDS:-15}
export MTOOLS_SKIP_CHECK=1

# probe ARGS...: the probe pinned to the bench cores; prints "ms=... rss_kb=..."
pinned_probe() { taskset -c "$LABLET_BENCH_CPUS" "$probe" "$@"; }

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }  # field NAME < "ms=1 rss_kb=2"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# side_by_side TITLE LIMIT PEER_NAME OURS PEER: the two probe command lines (names of arrays,
# probe options, "--", the program) in turn, `rounds` times each; prints the median times, the
# ratio, and whether it is within LIMIT.
side_by_side() {
  local title=$1 limit=$2 peer_name=$3
  local -n ours_cmd=$4 peer_cmd=$5
  local ours_ms=() peer_ms=() r
  for ((r = 0; r < rounds; r++)); do
    ours_ms+=("$(pinned_probe "${ours_cmd[@]}" | field ms)")
    peer_ms+=("$(pinned_probe "${peer_cmd[@]}" | field ms)")
  done
  local a b
  a=$(median "${ours_ms[@]}")
  b=$(median "${peer_ms[@]}")
  awk -v t="$title" -v a="$a" -v b="$b" -v l="$limit" -v p="$peer_name" 'BEGIN {
    r = a / b
    printf "%s\n  ours %.2f ms, %s %.2f ms: ratio %.2fx (target at most %sx) %s\n", t, a, p, b, r, l, (r <= l ? "ok" : "OVER")
  }'
}
