#!/usr/bin/env bash
# Builds the fuzz configuration (clang, libFuzzer, ASan + UBSan) and runs
# every target for SECONDS (default 20) on a copy of its seed corpus, so the
# runs never grow the repository. Fails when any target crashes,
# leaks or times out (a unit that runs 120 s: a shared machine can stall
# one for many seconds); the input that did it is kept in the work folder, which
# is printed.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
bash scripts/setup-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_all
bin=build-fuzz/bin
if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi
export UBSAN_OPTIONS="suppressions=$PWD/fuzz/ubsan.supp:halt_on_error=1:print_stacktrace=1"
work="$(mktemp -d "${TMPDIR:-/tmp}/kvq-fuzz.XXXXXX")"
failed=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cp -r "fuzz/corpus/$t/." "$work/$t/corpus/"
  dict=()
  if [ -f "fuzz/dict/$t.dict" ]; then dict=(-dict="fuzz/dict/$t.dict"); fi
  echo "fuzz: $t for ${seconds} s"
  # The targets write their scratch files under TMPDIR.
  if ! TMPDIR="$work/$t" "$bin/$t" "$work/$t/corpus" "${dict[@]}" \
        -max_total_time="$seconds" -timeout=120 -rss_limit_mb=2560 \
        -artifact_prefix="$work/$t/artifacts/" -print_final_stats=1 \
        >"$work/$t/log" 2>&1; then
    failed+=("$t")
    tail -n 60 "$work/$t/log"
  fi
  grep -E "^(stat::number_of_executed_units|#[0-9]+ +DONE)" "$work/$t/log" | tail -n 2 || true
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]} (inputs and logs in $work)"
  exit 1
fi
rm -rf "$work"
echo "fuzz: all ${#targets[@]} targets ran ${seconds} s without a finding"
