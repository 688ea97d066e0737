#!/usr/bin/env bash
# `make demo`: a self-extractor of samples/, run unattended under Wine.
set -u
ulimit -c 0
source "$(dirname "$0")/wine-env.sh"
e2e_setup_all || { echo "demo: Wine set-up failed"; exit 1; }
exec python3 "$E2E_ROOT/tests/e2e/demo.py"
