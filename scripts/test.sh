#!/usr/bin/env bash
# Installs what the tests need, builds the test configuration (debug, ASan/UBSan,
# warnings as errors) and runs every test inside a private desktop session.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
cmake --preset test
cmake --build --preset test
scripts/with-test-session.sh ctest --preset test --parallel "$(nproc)"
