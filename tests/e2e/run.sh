#!/usr/bin/env bash
# `make e2e`: the real program under Wine, driven by the robot.
# Arguments go to e2e.py (-k NAME runs matching cases only).
set -u
ulimit -c 0
source "$(dirname "$0")/wine-env.sh"
e2e_setup_all || { echo "e2e: Wine set-up failed"; echo "0 passed, 1 failed"; exit 1; }
exec python3 "$E2E_ROOT/tests/e2e/e2e.py" "$@"
