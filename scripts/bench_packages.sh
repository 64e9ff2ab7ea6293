#!/usr/bin/env bash
# Installs what only the benchmarks use (nginx, served beside the server for comparison). The
# package's own start script may start a system-wide nginx on port 80; it is stopped again.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
install_packages "${BENCH_APT_PACKAGES[@]}"
if command -v service >/dev/null && [ -f /run/nginx.pid ]; then service nginx stop >/dev/null 2>&1 || true; fi
