#!/usr/bin/env bash
# A private PostgreSQL server for the record's tests and benchmark: its own folder, its
# Unix socket there and no TCP port, run by an unprivileged user (the server refuses to run
# as root: as root it runs as "nobody").
#   tools/test_postgres.sh start DIR   makes the cluster when DIR has none, starts the server
#   tools/test_postgres.sh stop DIR    stops it at once (fast shutdown); nothing if stopped
# Once started, DIR/url holds the URL of the database "orvel" (user "orvel", a superuser
# with a password) and DIR/pgpass that password, for PGPASSFILE. stop removes DIR/url.
# ORVEL_TEST_POSTGRES_DURABLE=1 makes a new cluster sync to disk as a real server does (the
# benchmark); otherwise it skips the syncs (the tests).
# Exit status: 0 done; 1 failed; 3 the server's programs are not installed (Debian's
# "postgresql"; tools/deps.sh installs it for ./test.sh) and ORVEL_TEST_POSTGRES is not
# "required".
set -euo pipefail
if [ $# -ne 2 ] || { [ "$1" != start ] && [ "$1" != stop ]; }; then
  echo "usage: tools/test_postgres.sh start|stop DIR" >&2
  exit 2
fi
action=$1
dir=$2
case "$dir" in /*) ;; *) dir=$PWD/$dir ;; esac

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "test_postgres: PostgreSQL's server is not installed (apt-get install postgresql)" >&2
  [ "${ORVEL_TEST_POSTGRES:-}" = required ] && exit 1
  exit 3
fi

# The server's own user: ourselves, or "nobody" when we are root.
if [ "$(id -u)" -eq 0 ]; then
  owner=nobody
  as_owner() { (cd "$dir" && runuser -u "$owner" -- "$@"); }
else
  owner=$(id -un)
  as_owner() { (cd "$dir" && "$@"); }
fi

if [ "$action" = stop ]; then
  rm -f "$dir/url"
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" stop -D "$dir/data" -m fast -w -t 30 >/dev/null
  fi
  exit 0
fi

mkdir -p "$dir"
# A folder that someone else made under /tmp is not ours to use.
[ -O "$dir" ] || { echo "test_postgres: $dir belongs to another user" >&2; exit 1; }
chmod 0755 "$dir"
# A cluster of another major version (left by an older server) cannot be started: make anew.
if [ "$(cat "$dir/data/PG_VERSION" 2>/dev/null)" != "$("$bin/postgres" -V | sed 's/.* \([0-9]*\)\..*/\1/')" ]; then
  rm -rf "$dir/data" "$dir/socket"
  install -d -m 0700 -o "$owner" "$dir/data"
  install -d -m 0755 -o "$owner" "$dir/socket"
  password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  install -m 0600 -o "$owner" /dev/null "$dir/password"
  printf '%s\n' "$password" >"$dir/password"
  as_owner "$bin/initdb" -D "$dir/data" -U orvel --pwfile="$dir/password" -E UTF8 --no-locale \
    --auth-local=scram-sha-256 --auth-host=scram-sha-256 --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  rm -f "$dir/password"
  # Only the socket in DIR.
  cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$dir/socket'
shared_buffers = 16MB
max_connections = 60
EOF
  # Quick rather than durable, for the tests.
  if [ "${ORVEL_TEST_POSTGRES_DURABLE:-}" != 1 ]; then
    printf 'fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n' >>"$dir/data/postgresql.conf"
  fi
  # For our own user only: libpq ignores a password file that others can read.
  (umask 077 && printf '*:*:*:orvel:%s\n' "$password" >"$dir/pgpass")
fi
if ! as_owner "$bin/pg_ctl" status -D "$dir/data" >/dev/null 2>&1; then
  as_owner "$bin/pg_ctl" start -D "$dir/data" -l "$dir/data/server.log" -w -t 60 >/dev/null ||
    { tail -n 20 "$dir/data/server.log" >&2; exit 1; }
fi
# The database the tests start from; each test makes its own beside it.
PGPASSFILE=$dir/pgpass "$bin/psql" -q -X -v ON_ERROR_STOP=1 -h "$dir/socket" -U orvel -d postgres \
  -c "SELECT 1 FROM pg_database WHERE datname = 'orvel'" -t | grep -q 1 ||
  PGPASSFILE=$dir/pgpass "$bin/psql" -q -X -v ON_ERROR_STOP=1 -h "$dir/socket" -U orvel -d postgres \
    -c "CREATE DATABASE orvel" >/dev/null
printf 'postgresql:///orvel?host=%s&user=orvel\n' "$dir/socket" >"$dir/url"
