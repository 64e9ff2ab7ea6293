#!/usr/bin/env bash
# A MariaDB Galera cluster of three nodes on loopback, for tests: private data folders under DIR,
# ports of its own from BASE (node N, from 1: SQL BASE+4(N-1), Galera +1, IST +2, state copy +3),
# the first node bootstrapped and the others joined to it. Every node listens on 127.0.0.1 only;
# the account vialuna/vialuna may do anything (a throwaway cluster).
#
#   scripts/galera.sh start DIR BASE [OWNER_PID]   # prints "ready" when the three are synced;
#                                                  # with OWNER_PID, the nodes go when it does
#   scripts/galera.sh kill DIR N                   # node N dies at once (SIGKILL)
#   scripts/galera.sh restart DIR N                # node N starts again and rejoins
#   scripts/galera.sh stop DIR                     # every node stopped, DIR removed
#   (scripts/galera.sh watch DIR OWNER_PID: what start leaves running to stop the nodes after OWNER)
#
# Exit status 3 from start: Galera cannot start here (no provider, a port taken); the message
# says which.
set -euo pipefail

NODES=3
PROVIDER=/usr/lib/galera/libgalera_smm.so

die() { echo "galera.sh: $1" >&2; exit "${2:-1}"; }

sql_port() { echo $((BASE + 4 * ($1 - 1))); }
gcomm_port() { echo $((BASE + 4 * ($1 - 1) + 1)); }
ist_port() { echo $((BASE + 4 * ($1 - 1) + 2)); }
sst_port() { echo $((BASE + 4 * ($1 - 1) + 3)); }

node_dir() { echo "$DIR/node$1"; }
node_pid() { cat "$(node_dir "$1")/mysqld.pid" 2>/dev/null || true; }

client() {  # client N SQL...
  local n=$1
  shift
  mariadb --no-defaults --protocol=SOCKET --socket="$(node_dir "$n")/mysqld.sock" -uroot -N -B \
    --connect-timeout=2 -e "$*" 2>/dev/null
}

state() { client "$1" "SHOW STATUS LIKE 'wsrep_local_state_comment'" | cut -f2 || true; }

# A port some other process listens on (tested by connecting, never by binding).
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

launch() {  # launch N [--wsrep-new-cluster]
  local n=$1 dir
  shift
  dir=$(node_dir "$n")
  local members=""
  for i in $(seq 1 $NODES); do members+="${members:+,}127.0.0.1:$(gcomm_port "$i")"; done
  # Quick failure detection, so that a killed node leaves the cluster within seconds; eatmydata
  # where it is installed: throwaway data need no fsync.
  local options="gmcast.listen_addr=tcp://127.0.0.1:$(gcomm_port "$n");ist.recv_addr=127.0.0.1:$(ist_port "$n")"
  options+=";base_host=127.0.0.1;base_port=$(gcomm_port "$n");gcache.size=64M;pc.wait_prim_timeout=PT10S"
  options+=";evs.keepalive_period=PT0.5S;evs.suspect_timeout=PT2S;evs.inactive_timeout=PT4S"
  options+=";evs.inactive_check_period=PT0.5S;evs.install_timeout=PT4S"
  local wrap=()
  command -v eatmydata >/dev/null && wrap=(eatmydata)
  setsid "${wrap[@]}" mariadbd --no-defaults "${as_user[@]}" --datadir="$dir/data" \
    --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" \
    --tmpdir="$dir/tmp" --bind-address=127.0.0.1 --port="$(sql_port "$n")" \
    --innodb-buffer-pool-size=32M --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=2 \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci --skip-name-resolve \
    --max-connections=300 --binlog-format=ROW --default-storage-engine=InnoDB \
    --innodb-autoinc-lock-mode=2 --wsrep-on=ON --wsrep-provider="$PROVIDER" \
    --wsrep-cluster-name=vialuna_teste --wsrep-cluster-address="gcomm://$members" \
    --wsrep-node-name="node$n" --wsrep-node-address="127.0.0.1:$(gcomm_port "$n")" \
    --wsrep-node-incoming-address="127.0.0.1:$(sql_port "$n")" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$(sst_port "$n")" \
    --wsrep-provider-options="$options" --wsrep-slave-threads=2 "$@" \
    >>"$dir/stdout.log" 2>&1 </dev/null &
  echo $! >>"$dir/launched.pids"
}

# Waits until node N is synced with the cluster (or dies, or 90 s pass).
wait_synced() {
  local n=$1 deadline=$((SECONDS + 90))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(state "$n")" = Synced ] && return 0
    local pid
    pid=$(node_pid "$n")
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.2
  done
  echo "galera.sh: o nó $n não entrou no cluster; fim do seu registro:" >&2
  tail -n 30 "$(node_dir "$n")/error.log" >&2 || true
  return 1
}

# Whether node N failed because a port of its own was taken meanwhile (ports in the system's
# ephemeral range may be held by any outgoing connection, which no check beforehand sees).
port_lost() { grep -qE "Address already in use|Bind on TCP/IP port|Failed to listen" "$(node_dir "$1")/error.log" 2>/dev/null; }

# Starts node N again (without bootstrapping), trying again while one of its ports is held by
# some other connection for a moment.
relaunch() {
  local n=$1 try
  for try in 1 2 3 4 5; do
    rm -f "$(node_dir "$n")/mysqld.pid"
    launch "$n"
    wait_synced "$n" && return 0
    port_lost "$n" || return 1
    sleep 1
  done
  return 1
}

stop_all() {
  local pids=()
  for n in $(seq 1 $NODES); do
    local pid
    for pid in $(node_pid "$n") $(cat "$(node_dir "$n")/launched.pids" 2>/dev/null); do
      kill -0 "$pid" 2>/dev/null && pids+=("$pid")
    done
  done
  [ ${#pids[@]} -gt 0 ] && kill -9 "${pids[@]}" 2>/dev/null || true
  # The state copies' rsync daemons, started by the nodes in their own process groups.
  for f in "$DIR"/node*/data/rsync_sst.pid; do
    [ -f "$f" ] && kill -9 "$(cat "$f")" 2>/dev/null || true
  done
  if [ -f "$DIR/watcher.pid" ] && [ "$(cat "$DIR/watcher.pid")" != $$ ]; then
    kill "$(cat "$DIR/watcher.pid")" 2>/dev/null || true
  fi
  [ -n "${GALERA_KEEP:-}" ] || rm -rf "$DIR"
}

as_user=()
[ "$(id -u)" = 0 ] && as_user=(--user=mysql)

cmd=${1:-}
DIR=${2:-}
[ -n "$cmd" ] && [ -n "$DIR" ] || die "uso: galera.sh start DIR BASE [OWNER_PID] | kill DIR N | restart DIR N | stop DIR" 2
case "$DIR" in /*) ;; *) DIR="$PWD/$DIR" ;; esac

case "$cmd" in
  start)
    BASE=${3:-}
    [ -n "$BASE" ] || die "start precisa da porta base" 2
    [ -f "$PROVIDER" ] || die "o Galera não está instalado ($PROVIDER; pacote galera-4)" 3
    command -v rsync >/dev/null || die "falta o rsync (cópia de estado dos nós)" 3
    for n in $(seq 1 $NODES); do
      for p in "$(sql_port "$n")" "$(gcomm_port "$n")" "$(ist_port "$n")" "$(sst_port "$n")"; do
        port_taken "$p" && die "a porta $p já está em uso" 3
      done
    done
    rm -rf "$DIR"
    mkdir -p "$DIR"
    echo "$BASE" >"$DIR/base"
    for n in $(seq 1 $NODES); do mkdir -p "$(node_dir "$n")/tmp" "$(node_dir "$n")/data"; done
    # As root, the nodes run as mysql: the joiners' rsync daemons would otherwise write as nobody.
    [ "$(id -u)" = 0 ] && chown -R mysql:mysql "$DIR"
    mariadb-install-db --no-defaults "${as_user[@]}" --datadir="$(node_dir 1)/data" \
      --auth-root-authentication-method=normal --skip-test-db >"$DIR/install.log" 2>&1 ||
      { cat "$DIR/install.log" >&2; die "mariadb-install-db falhou"; }
    # With an owner, the nodes go when it does, however it ends: the watcher has a session of
    # its own, so that a signal to the owner's process group does not take it too.
    if [ -n "${4:-}" ]; then
      setsid "$(realpath "$0")" watch "$DIR" "$4" >/dev/null 2>&1 </dev/null &
      echo $! >"$DIR/watcher.pid"
    fi
    launch 1 --wsrep-new-cluster
    if ! wait_synced 1; then
      lost=0
      port_lost 1 && lost=1
      stop_all
      [ $lost = 1 ] && die "uma porta de $BASE a $((BASE + 4 * NODES - 1)) já está em uso" 3
      die "o primeiro nó não iniciou"
    fi
    client 1 "CREATE USER 'vialuna'@'%' IDENTIFIED BY 'vialuna'; GRANT ALL ON *.* TO 'vialuna'@'%' WITH GRANT OPTION" ||
      { stop_all; die "não foi possível criar a conta vialuna"; }
    for n in $(seq 2 $NODES); do
      relaunch "$n" || { stop_all; die "o nó $n não entrou no cluster"; }
    done
    echo ready
    ;;
  watch)
    owner=${3:?}
    while kill -0 "$owner" 2>/dev/null && [ -d "$DIR" ]; do sleep 1; done
    [ -d "$DIR" ] && exec "$0" stop "$DIR"
    ;;
  kill)
    pid=$(node_pid "${3:?}")
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
    # Gone for good before this returns.
    while [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    rm -f "$(node_dir "$3")/mysqld.pid"
    ;;
  restart)
    BASE=$(cat "$DIR/base")
    n=${3:?}
    pid=$(node_pid "$n")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then die "o nó $n já está em execução"; fi
    relaunch "$n"
    ;;
  stop)
    [ -d "$DIR" ] || exit 0
    BASE=$(cat "$DIR/base" 2>/dev/null || echo 0)
    stop_all
    ;;
  *) die "comando desconhecido: $cmd" 2 ;;
esac
