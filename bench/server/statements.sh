#!/usr/bin/env bash
# The statements the agency's day sends the database, one user's rounds through the packages and
# contracts screens (bench_server_load mix): how many times each ran, the rows it examined and
# sent on average, and the bytes the database sent for a round. MariaDB's slow log into its
# table, every statement logged, for the run's length only; the database is reached as root
# through its socket (the benchmark's own server: scripts/db.sh with VIALUNA_VAR).
#
#   VIALUNA_DB_SOCKET=var/bench/mysql/mysqld.sock VIALUNA_DB_NAME=vialuna_mix \
#     bench/server/statements.sh PORT [SECONDS] [BUILD_DIR]
set -euo pipefail
port=${1:?uso: statements.sh PORTA [SEGUNDOS] [PASTA_DO_BUILD]}
seconds=${2:-20}
build=${3:-build}
socket=${VIALUNA_DB_SOCKET:?defina VIALUNA_DB_SOCKET}
db=${VIALUNA_DB_NAME:-vialuna}
sql() { mariadb --no-defaults --socket="$socket" -uroot -N -B -e "$1"; }

sql "SET GLOBAL slow_query_log = 0; SET GLOBAL log_output = 'TABLE'; TRUNCATE mysql.slow_log;"
before=$(sql "SHOW GLOBAL STATUS LIKE 'Bytes_sent'" | cut -f2)
sql "SET GLOBAL long_query_time = 0; SET GLOBAL log_slow_verbosity = 'query_plan'; SET GLOBAL slow_query_log = 1;"
out=$("$build/bench/server/bench_server_load" mix --port "$port" --users 1 --think 50 --seconds "$seconds")
sql "SET GLOBAL slow_query_log = 0; SET GLOBAL long_query_time = 10;"
after=$(sql "SHOW GLOBAL STATUS LIKE 'Bytes_sent'" | cut -f2)
actions=$(echo "$out" | sed -n 's/^\([0-9]*\) ações.*/\1/p')
rounds=$(( ${actions:-0} / 8 ))
echo "$out" | head -1
echo "$actions ações, $rounds voltas; o banco enviou $(( (after - before) / (rounds > 0 ? rounds : 1) )) bytes por volta"
echo "vezes  linhas examinadas (média)  linhas enviadas (média)  comando"
sql "SELECT COUNT(*), ROUND(AVG(rows_examined)), ROUND(AVG(rows_sent)),
            LEFT(REGEXP_REPLACE(REGEXP_REPLACE(CONVERT(sql_text USING utf8mb4), '[0-9]+', 'N'), '[[:space:]]+', ' '), 150) AS s
     FROM mysql.slow_log WHERE db = '$db' AND sql_text NOT LIKE 'SET %' AND sql_text NOT LIKE 'COMMIT%'
       AND sql_text NOT LIKE 'START%' AND sql_text NOT LIKE 'ROLLBACK%' AND sql_text NOT LIKE 'select 1'
     GROUP BY s HAVING COUNT(*) >= $((rounds > 1 ? rounds / 2 : 1)) ORDER BY AVG(rows_examined) * COUNT(*) DESC" |
  awk -F'\t' '{ printf "%5d  %23d  %23d  %s\n", $1, $2, $3, $4 }'
sql "TRUNCATE mysql.slow_log;"
