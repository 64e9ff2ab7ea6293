#!/usr/bin/env bash
# Starts or stops the private MariaDB under var/ on its own, for working on the code:
# while it runs, ./run and ./test use it and leave it running.
#   scripts/db.sh start | stop | status
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
case "${1:-}" in
  start) install_packages; start_private_db; PRIVATE_DB_STARTED=0; log "MariaDB privado em $(private_db_dir)/mysqld.sock" ;;
  stop) PRIVATE_DB_STARTED=1; stop_private_db ;;
  status) private_db_alive && echo "em execução" || { echo "parado"; exit 1; } ;;
  *) echo "uso: scripts/db.sh start|stop|status" >&2; exit 2 ;;
esac
