#!/bin/sh
# systemd-analyze verify accepts deploy/vialuna.service as it stands, ExecStart aside, which is
# pointed at the built program (verify wants the command to exist). Warnings fail too.
set -eu
unit=$1 binary=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze ausente (pacote systemd): não verificado"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed "s|^ExecStart=/opt/vialuna/vialuna\$|ExecStart=$binary|" "$unit" >"$dir/vialuna.service"
grep -qx "ExecStart=$binary" "$dir/vialuna.service" || { echo "ExecStart=/opt/vialuna/vialuna não encontrado"; exit 1; }
out=$(systemd-analyze verify "$dir/vialuna.service" 2>&1) || { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "$out"; exit 1; }
