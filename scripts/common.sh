# Shared by ./run and ./test: installs what is missing, builds, and runs the private database.
# Sourced with the repository root as the current folder.

VIALUNA_ROOT=$(pwd)
VIALUNA_BUILD_DIR=${VIALUNA_BUILD_DIR:-$VIALUNA_ROOT/build}
VIALUNA_VAR=${VIALUNA_VAR:-$VIALUNA_ROOT/var}

log() { printf '==> %s\n' "$*" >&2; }
die() { printf 'erro: %s\n' "$*" >&2; exit 1; }

# Each phase's time, said as it ends and again together by phase_summary: where a run's minutes go.
PHASE_TIMES=()
phase() {
  local name=$1 t0=$SECONDS; shift
  "$@"
  PHASE_TIMES+=("$name $((SECONDS - t0)) s")
  log "$name: $((SECONDS - t0)) s"
}
phase_summary() {
  [ ${#PHASE_TIMES[@]} -gt 0 ] || return 0
  local all; all=$(printf '%s; ' "${PHASE_TIMES[@]}")
  log "tempo por fase: ${all%; }"
}

# Debian packages the build needs (./run), then those only the running server needs: those are
# installed while the compiler works (install_packages_in_background).
APT_BUILD_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libboost-dev libssl-dev libmariadb-dev nlohmann-json3-dev libsodium-dev
  libpango1.0-dev libcairo2-dev libzip-dev zlib1g-dev libjpeg-dev libqrencode-dev libcurl4-openssl-dev
  fonts-liberation2 fontconfig
  nodejs npm
  python3-fonttools python3-brotli
)
APT_SERVER_PACKAGES=(mariadb-server mariadb-client tzdata)
APT_PACKAGES=("${APT_BUILD_PACKAGES[@]}" "${APT_SERVER_PACKAGES[@]}")
# Only ./test and the sanitizer runs: GoogleTest and Google Benchmark to build the tests; Chromium
# for the browser tests, pdftotext to read the documents, systemd-analyze to check
# deploy/vialuna.service (the server does not need systemd), eatmydata for the tests' throwaway
# database (start_private_db) to run them, galera-4, rsync and iproute2 (the joining nodes' copy) for the tests' three-node cluster
# (scripts/galera.sh), haproxy for their load balancer, zbarimg to read the PIX QR codes back,
# aiosmtpd as the reminders' mail server.
TEST_BUILD_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev)
TEST_RUN_PACKAGES=(chromium poppler-utils systemd eatmydata galera-4 rsync iproute2 haproxy zbar-tools python3-aiosmtpd)
TEST_APT_PACKAGES=("${TEST_BUILD_PACKAGES[@]}" "${TEST_RUN_PACKAGES[@]}")
# Only the benchmarks: nginx serves the same files beside the server for comparison; wrk loads
# both; ab (apache2-utils) speaks HTTP/1.0 with keep-alive.
BENCH_APT_PACKAGES=(nginx wrk apache2-utils)

# Installs the packages named (APT_PACKAGES when none are) that are missing.
install_packages() {
  local wanted=("$@") missing=() p
  [ ${#wanted[@]} -gt 0 ] || wanted=("${APT_PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  # Node and npm may come from outside Debian; then only their commands matter.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
    local m=(); for p in "${missing[@]}"; do [ -n "$p" ] && m+=("$p"); done; missing=("${m[@]}")
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" = 0 ] || die "faltam pacotes (${missing[*]}); instale-os como root"
  log "instalando pacotes: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ "${APT_UPDATED:-0}" != 1 ]; then
    apt-get update -qq || die "apt-get update falhou"
    APT_UPDATED=1
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || die "apt-get install falhou"
  # A package's own start scripts may start a system-wide server (its socket under /run/mysqld);
  # ours runs under var/, perhaps another checkout's, and is left alone.
  if command -v service >/dev/null && [ -S /run/mysqld/mysqld.sock ]; then
    service mariadb stop >/dev/null 2>&1 || true
  fi
}

# Installs the packages named in the background, while the compiler works: downloading and
# unpacking them wait on the network and the disk, not the processor. wait_packages waits for it
# and shows what it said.
PACKAGES_PID=
install_packages_in_background() {
  mkdir -p "$VIALUNA_VAR"
  (install_packages "$@") >"$VIALUNA_VAR/pacotes.log" 2>&1 &
  PACKAGES_PID=$!
}
wait_packages() {
  [ -n "$PACKAGES_PID" ] || return 0
  local status=0
  wait "$PACKAGES_PID" || status=$?
  PACKAGES_PID=
  cat "$VIALUNA_VAR/pacotes.log" >&2
  [ $status -eq 0 ] || die "a instalação dos pacotes falhou"
}

# With Node already on the machine, npm's packages download beside Debian's: the npm phase then
# only waits for what is left (install_web_assets takes the same lock, and redoes a failed run).
start_web_assets_early() {
  command -v npm >/dev/null && command -v node >/dev/null || return 0
  mkdir -p "$VIALUNA_VAR"
  (install_web_assets) >"$VIALUNA_VAR/npm.log" 2>&1 &
}

install_web_assets() {
  # Runs sharing this tree install one at a time: two npm ci at once leave node_modules empty.
  mkdir -p "$VIALUNA_VAR"
  exec 8>"$VIALUNA_VAR/npm.lock"
  flock 8
  if [ ! -f web/node_modules/.package-lock.json ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    log "instalando os pacotes npm de web/"
    (cd web && npm ci --no-audit --no-fund --loglevel=error) || die "npm ci falhou"
  fi
  flock -u 8
}

free_space() { df -h --output=avail "$1" | tail -1 | tr -d ' '; }

build() {
  log "compilando em $VIALUNA_BUILD_DIR"
  cmake -S . -B "$VIALUNA_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${VIALUNA_BUILD_TYPE:-RelWithDebInfo} \
    -DVIALUNA_SANITIZE="${VIALUNA_SANITIZE:-}" -DVIALUNA_BENCHMARKS="${VIALUNA_BENCHMARKS:-ON}" >/dev/null \
    || die "cmake falhou"
  # ./run names only what the server needs; ./test builds everything, tests and benchmarks included.
  local targets=(); [ $# -gt 0 ] && targets=(--target "$@")
  if ! cmake --build "$VIALUNA_BUILD_DIR" "${targets[@]}" -- -j"${VIALUNA_JOBS:-$(nproc)}"; then
    # A full disk shows as a compiler that stops without a word.
    log "espaço livre: $(free_space "$VIALUNA_BUILD_DIR")"
    die "a compilação falhou"
  fi
  log "compilado; $VIALUNA_BUILD_DIR ocupa $(du -sh "$VIALUNA_BUILD_DIR" | cut -f1), restam $(free_space "$VIALUNA_BUILD_DIR") livres"
}

# The database: the one named by VIALUNA_DB_HOST / VIALUNA_DB_SOCKET, or else a private server.
PRIVATE_DB_STARTED=0
private_db_dir() { echo "$VIALUNA_VAR/mysql"; }

private_db_alive() {
  mariadb-admin --no-defaults --socket="$(private_db_dir)/mysqld.sock" -u"$(id -un)" ping >/dev/null 2>&1
}

start_private_db() {
  local dir; dir=$(private_db_dir)
  mkdir -p "$dir"
  export VIALUNA_DB_SOCKET="$dir/mysqld.sock"
  exec 9>"$VIALUNA_VAR/db.lock"
  flock 9
  if private_db_alive; then
    log "usando o MariaDB privado já em execução ($dir)"
    flock -u 9; return 0
  fi
  local user_opt=(); [ "$(id -u)" = 0 ] && user_opt=(--user=root)
  # A server started for the tests holds nothing worth an fsync: each fixture creates and drops a
  # whole schema, and those files' fsyncs were most of a test's time (1.7 s against 0.15 s).
  # It still survives its own crash (the data is in the page cache), only not the machine's.
  local wrap=()
  if [ "${VIALUNA_DB_NO_FSYNC:-0}" = 1 ] && command -v eatmydata >/dev/null; then
    wrap=(eatmydata); log "o MariaDB privado roda sem fsync (banco descartável dos testes)"
  fi
  if [ ! -f "$dir/data/.vialuna-initialised" ]; then
    log "inicializando o MariaDB privado em $dir/data"
    rm -rf "$dir/data"; mkdir -p "$dir/data"
    "${wrap[@]}" mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$dir/data" \
      --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 \
      || die "mariadb-install-db falhou (veja $dir/install.log)"
  fi
  # Its temporary tables in a folder of its own: a server starting in the shared /tmp removes the
  # temporary files it finds there, another server's live ones included.
  mkdir -p "$dir/tmp"
  log "iniciando o MariaDB privado (127.0.0.1:${VIALUNA_DB_PORT:-3306})"
  "${wrap[@]}" mariadbd --no-defaults "${user_opt[@]}" --datadir="$dir/data" --socket="$dir/mysqld.sock" \
    --tmpdir="$dir/tmp" \
    --pid-file="$dir/mysqld.pid" --bind-address=127.0.0.1 --port="${VIALUNA_DB_PORT:-3306}" \
    --log-error="$dir/error.log" --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=256M --max-connections=500 --skip-name-resolve >>"$dir/error.log" 2>&1 9>&- &
  local i
  for i in $(seq 1 60); do
    private_db_alive && break
    kill -0 $! 2>/dev/null || die "o MariaDB privado não iniciou (veja $dir/error.log)"
    sleep 0.5
  done
  private_db_alive || die "o MariaDB privado não respondeu em 30 s (veja $dir/error.log)"
  PRIVATE_DB_STARTED=1
  # The program's account; the password is the connection's setting. It gets only what it needs
  # on its own databases: the data statements, and what --setup, the dump and its restore use
  # (TRIGGER for the tables' history triggers, which --setup creates and the dump carries).
  # The pattern also covers the throwaway databases the tests name after it (vialuna_test_...).
  local pw=${VIALUNA_DB_PASSWORD:-vialuna} user=${VIALUNA_DB_USER:-vialuna} name=${VIALUNA_DB_NAME:-vialuna}
  pw=${pw//\\/\\\\}; pw=${pw//\'/\\\'}
  name=${name//\\/\\\\}; name=${name//_/\\_}; name=${name//%/\\%}; name=${name//\`/\`\`}
  local rights="SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, ALTER, INDEX, LOCK TABLES, TRIGGER"
  mariadb --no-defaults --socket="$dir/mysqld.sock" -u"$(id -un)" <<SQL || die "não foi possível criar a conta $user"
CREATE USER IF NOT EXISTS '$user'@'localhost' IDENTIFIED BY '$pw';
CREATE USER IF NOT EXISTS '$user'@'127.0.0.1' IDENTIFIED BY '$pw';
ALTER USER '$user'@'localhost' IDENTIFIED BY '$pw';
ALTER USER '$user'@'127.0.0.1' IDENTIFIED BY '$pw';
REVOKE ALL PRIVILEGES, GRANT OPTION FROM '$user'@'localhost', '$user'@'127.0.0.1';
GRANT $rights ON \`$name%\`.* TO '$user'@'localhost';
GRANT $rights ON \`$name%\`.* TO '$user'@'127.0.0.1';
SQL
  touch "$dir/data/.vialuna-initialised"
  flock -u 9
}

stop_private_db() {
  [ "$PRIVATE_DB_STARTED" = 1 ] || return 0
  local dir; dir=$(private_db_dir)
  log "parando o MariaDB privado"
  mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -u"$(id -un)" shutdown >/dev/null 2>&1 || true
  PRIVATE_DB_STARTED=0
}

use_database() {
  if [ -n "${VIALUNA_DB_HOST:-}" ] || [ -n "${VIALUNA_DB_SOCKET:-}" ]; then
    log "usando o banco de dados configurado (${VIALUNA_DB_HOST:-$VIALUNA_DB_SOCKET})"
  else
    start_private_db
  fi
}
