#!/usr/bin/env bash
# `make screenshots`: PNGs of the dialogs under Wine, in build/screenshots/.
set -u
ulimit -c 0
source "$(dirname "$0")/wine-env.sh"
e2e_setup_all || { echo "screenshots: Wine set-up failed"; exit 1; }
exec python3 "$E2E_ROOT/tests/e2e/screenshots.py"
