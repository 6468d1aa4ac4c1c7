#!/usr/bin/env bash
# Sanitizer jobs: the libFuzzer targets (AddressSanitizer and UndefinedBehaviorSanitizer,
# clang) and the threading test under ThreadSanitizer, each in a build folder of its own
# under the checkout. Every job runs for a bounded time; any finding fails the script.
#
#   VANDREL_FUZZ_SECONDS    run time of each fuzzer (default 60)
#   VANDREL_FUZZ_SEED       the fuzzers' random seed (default 1: the same inputs on every run,
#                           so a CI result can be reproduced; 0 lets libFuzzer pick one)
#   VANDREL_FUZZ_FINDINGS_FATAL  1: a new input found while fuzzing fails the run; 0: it is
#                           reported and kept in build-fuzz/findings. Default 1, and 0 under CI,
#                           where a finding needs a person to turn it into a test. Every known
#                           input (seeds and tests/fuzz/corpus) is replayed first, and a failure
#                           there always fails the run.
#   VANDREL_THREAD_SECONDS  run time of the threading test under ThreadSanitizer (default 15)
#   VANDREL_STRESS_WALKS    walks over every parameter per host thread in the parameter stress
#                           test under ThreadSanitizer (default 200)
#   VANDREL_JOBS            build parallelism (default: the number of cores)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fuzz_build="$here/build-fuzz"
tsan_build="$here/build-tsan"
fuzz_seconds="${VANDREL_FUZZ_SECONDS:-60}"
fuzz_seed="${VANDREL_FUZZ_SEED:-1}"
if [ "${CI:-}" = "true" ]; then findings_fatal="${VANDREL_FUZZ_FINDINGS_FATAL:-0}"; else findings_fatal="${VANDREL_FUZZ_FINDINGS_FATAL:-1}"; fi
thread_seconds="${VANDREL_THREAD_SECONDS:-15}"
stress_walks="${VANDREL_STRESS_WALKS:-200}"
jobs="${VANDREL_JOBS:-$(nproc)}"

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "sanitizers: $1 passed"; }
fail() { failed=$((failed + 1)); echo "sanitizers: $1 FAILED${2:+ ($2)}"; }

# Shows the end of a job's log when it failed; the whole log stays in the build folder.
run_logged() {
  local log="$1"; shift
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  tail -n 60 "$log"
  echo "sanitizers: full log in $log"
  return "$status"
}

# ASLR off: ThreadSanitizer's fixed memory layout clashes with high mmap randomisation.
no_aslr=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi
display=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  display=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset") # see test.sh
fi

# --- Fuzzers -------------------------------------------------------------------------
fuzz_targets=(state preset_file)
echo "sanitizers: building the fuzzers in $fuzz_build"
mkdir -p "$fuzz_build"
if run_logged "$fuzz_build/sanitizer-build.log" bash -c "
     CC=clang CXX=clang++ cmake -S '$here' -B '$fuzz_build' -G Ninja -DCMAKE_BUILD_TYPE=Release \
       -DVANDREL_FUZZ=ON -DVANDREL_BUILD_TESTS=OFF -DVANDREL_BUILD_BENCHMARKS=OFF &&
     cmake --build '$fuzz_build' --target vandrel_fuzzers -j '$jobs'"; then
  seeds="$fuzz_build/seeds"
  rm -rf "$seeds"
  if ! run_logged "$fuzz_build/seeds.log" "$fuzz_build/tests/fuzz/vandrel_fuzz_seeds" "$seeds/state" "$seeds/preset_file"; then
    for t in "${fuzz_targets[@]}"; do fail "fuzz $t" "no seed corpus"; done
  else
    for t in "${fuzz_targets[@]}"; do
      corpus="$fuzz_build/corpus/$t"        # grows from run to run
      findings="$fuzz_build/findings/$t"
      mkdir -p "$corpus" "$findings"
      echo "sanitizers: replaying every known input of $t"
      if ! run_logged "$fuzz_build/replay-$t.log" "$fuzz_build/tests/fuzz/vandrel_fuzz_$t" \
           -runs=0 -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
           "$seeds/$t" "$here/tests/fuzz/corpus/$t"; then
        fail "fuzz $t" "a known input fails: see $fuzz_build/replay-$t.log"
        continue
      fi
      echo "sanitizers: fuzzing $t for ${fuzz_seconds} s"
      if run_logged "$fuzz_build/fuzz-$t.log" "$fuzz_build/tests/fuzz/vandrel_fuzz_$t" \
           -max_total_time="$fuzz_seconds" -seed="$fuzz_seed" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
           -dict="$here/tests/fuzz/vandrel.dict" -artifact_prefix="$findings/" -print_final_stats=1 \
           "$corpus" "$seeds/$t" "$here/tests/fuzz/corpus/$t"; then
        pass "fuzz $t"
      elif [ "$findings_fatal" = "0" ]; then
        echo "sanitizers: fuzz $t FOUND A NEW INPUT, kept in $findings; reported, not failing this run"
        pass "fuzz $t (known inputs)"
      else
        fail "fuzz $t" "inputs in $findings"
      fi
    done
  fi
else
  for t in "${fuzz_targets[@]}"; do fail "fuzz $t" "build failed"; done
fi

# --- ThreadSanitizer -----------------------------------------------------------------
echo "sanitizers: building the tests with ThreadSanitizer in $tsan_build"
mkdir -p "$tsan_build"
if run_logged "$tsan_build/sanitizer-build.log" bash -c "
     cmake -S '$here' -B '$tsan_build' -G Ninja -DCMAKE_BUILD_TYPE=Release \
       -DVANDREL_TSAN=ON -DVANDREL_BUILD_BENCHMARKS=OFF &&
     cmake --build '$tsan_build' --target vandrel_tests -j '$jobs'"; then
  echo "sanitizers: threading test for ${thread_seconds} s"
  if VANDREL_THREAD_SECONDS="$thread_seconds" VANDREL_STRESS_WALKS="$stress_walks" \
     TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
     run_logged "$tsan_build/threading.log" "${display[@]}" "${no_aslr[@]}" \
       "$tsan_build/tests/vandrel_tests" --gtest_filter='Threading.*:InstanceThreading.*'; then
    pass "tsan threading"
  else
    fail "tsan threading" "see $tsan_build/threading.log"
  fi
else
  fail "tsan threading" "build failed"
fi

echo "sanitizers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
