#!/usr/bin/env bash
# Ctrl-C during long calls in a real host: octave-cli runs interrupt_calls.m, and SIGINT is sent
# while each long call runs, twice per call. Each must leave with panelbrk:interrupted within a
# few seconds, the session must go on (a short call works after it) and the second Ctrl-C must
# interrupt as the first did (the first was not left pending or swallowed).
#   interrupt_test.sh OCTAVE_CLI MODULE_DIR TEST_DIR [CALL ...]   (calls: panelbrk sweeps certified bootstrap)
set -uo pipefail
octave="$1"; modules="$2"; tests="$3"; shift 3
calls=("$@")
[ ${#calls[@]} -eq 0 ] && calls=(panelbrk sweeps certified bootstrap)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0

# Waits up to $2 seconds for $1 to appear in the output; false when it does not.
wait_for() {
    local deadline=$((SECONDS + $2))
    until grep -q -- "$1" "$work/out"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

for call in "${calls[@]}"; do
    : >"$work/out"
    (cd "$work" && exec "$octave" --norc --no-history --quiet --no-window-system \
        --eval "addpath('$modules'); addpath('$tests'); interrupt_calls('$call');") \
        >"$work/out" 2>&1 &
    pid=$!
    for attempt in 1 2; do
        if ! wait_for "running $call $attempt" 60; then
            echo "FAIL: $call $attempt never started"; status=1; break
        fi
        sleep 1.5
        start=$SECONDS
        kill -INT "$pid" 2>/dev/null
        if ! wait_for "$call $attempt \(raised\|returned\)" 20; then
            echo "FAIL: $call $attempt ignored Ctrl-C for 20 s"; status=1; break
        fi
        if ! grep -q "$call $attempt raised panelbrk:interrupted" "$work/out"; then
            echo "FAIL: $call $attempt: $(grep "$call $attempt" "$work/out" | tail -1)"; status=1
        else
            echo "ok: $call $attempt left with panelbrk:interrupted $((SECONDS - start)) s after Ctrl-C"
        fi
        if ! wait_for "$call $attempt short call ok" 30; then
            echo "FAIL: $call $attempt: the session did not go on"; status=1; break
        fi
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ $status -ne 0 ] && sed 's/^/    /' "$work/out"
done
exit $status
