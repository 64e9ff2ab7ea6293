#!/usr/bin/env bash
# The sanitizer runs of CI: every test but the browser ones built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the server, session and transaction tests with ThreadSanitizer.
# Any report fails the run. Uses the configured database, else the private one under var/.
#   scripts/sanitizers.sh [asan|tsan]   (both when no argument)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

which=${1:-all}
install_packages "${APT_PACKAGES[@]}" "${TEST_APT_PACKAGES[@]}"
install_web_assets
export VIALUNA_DB_NO_FSYNC=${VIALUNA_DB_NO_FSYNC:-1}
use_database
trap 'stop_private_db; phase_summary' EXIT
export VIALUNA_BENCHMARKS=OFF
SUPPRESSIONS="$VIALUNA_ROOT/scripts/sanitizers"

# Makes a throwaway database for one run and drops it and its fixtures' databases afterwards.
with_database() {
  local bin=$1; shift
  export VIALUNA_DB_NAME="vialuna_san_$$"
  "$bin" --create-schema >/dev/null
  set +e
  "$@"
  local status=$?
  set -e
  "$bin" --drop-leftovers >/dev/null 2>&1 || true
  return $status
}

if [ "$which" = all ] || [ "$which" = asan ]; then
  # The build runs a sanitized program too (the one that draws the pictures).
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  VIALUNA_BUILD_DIR="$VIALUNA_ROOT/build-asan" VIALUNA_SANITIZE=address,undefined phase "compilação (ASan)" build
  export VIALUNA_APP_DIR="$VIALUNA_ROOT/build-asan"
  log "testes com AddressSanitizer e UndefinedBehaviorSanitizer"
  # Each test program runs whole, in two shards side by side (GoogleTest's own sharding), not one
  # process a test: a sanitized process takes most of a second to start and to check for leaks
  # at its end, and there are some five hundred tests. The tests that are not GoogleTest's run
  # through CTest.
  run_asan() {
    local prog name shard status=0 logs="$VIALUNA_ROOT/build-asan/test-logs"
    mkdir -p "$logs"
    for prog in "$VIALUNA_ROOT"/build-asan/tests/*/test_*; do
      [ -f "$prog" ] && [ -x "$prog" ] || continue
      name=$(basename "$prog")
      log "  $name"
      local pids=()
      for shard in 0 1; do
        (cd "$(dirname "$prog")" && GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$shard \
          timeout "${VIALUNA_TEST_PROGRAM_TIMEOUT:-1800}" "$prog" --gtest_brief=1 >"$logs/$name.$shard.log" 2>&1) &
        pids+=($!)
      done
      for shard in 0 1; do
        if ! wait "${pids[$shard]}"; then
          status=1
          log "  $name (parte $((shard + 1)) de 2) falhou:"
          tail -n 200 "$logs/$name.$shard.log" >&2
        fi
      done
    done
    ctest --test-dir "$VIALUNA_ROOT/build-asan" --output-on-failure -R '^deploy_' || status=1
    return $status
  }
  phase "testes (ASan)" with_database "$VIALUNA_ROOT/build-asan/vialuna" run_asan
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
fi

if [ "$which" = all ] || [ "$which" = tsan ]; then
  # Only the programs with threads of their own worth watching: the platform (HTTP, sessions, the
  # forms layer), the session module and the seat holds' ledger, the pool and the transactions
  # (a commit cut while another thread restarts the database, a set-up's renewing thread).
  TSAN_RUNS=(
    "tests/server/test_server MimeTable.*:PageTemplate.*:Paths.*:PictureKind.*:Random.*:HttpTest.*:SessionTest.*:HardeningTest.*:UiForms.*:UiData.*"
    "tests/session/test_session MainModuleTest.*:VersaoExe.*:DatasetsTest.*:SeatHolds.*"
    "tests/db/test_db ConnectionTest.*:PoolTest.*:TransactionTest.*:CommitCut.*:SetupClaim.*")
  VIALUNA_BUILD_DIR="$VIALUNA_ROOT/build-tsan" VIALUNA_SANITIZE=thread phase "compilação (TSan)" build vialuna test_server test_session test_db
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPPRESSIONS/tsan.supp"
  export VIALUNA_APP_DIR="$VIALUNA_ROOT/build-tsan"
  log "testes com ThreadSanitizer"
  run_tsan() {
    local run status=0
    for run in "${TSAN_RUNS[@]}"; do
      log "  ${run% *}"
      "$VIALUNA_ROOT/build-tsan/${run% *}" --gtest_filter="${run#* }-*Browser*" --gtest_brief=1 || status=1
    done
    return $status
  }
  phase "testes (TSan)" with_database "$VIALUNA_ROOT/build-tsan/vialuna" run_tsan
fi
