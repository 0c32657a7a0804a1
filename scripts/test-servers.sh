#!/usr/bin/env bash
# Starts and stops the database and SSH servers the test suites talk to, on loopback, in one temporary
# directory:
#   scripts/test-servers.sh start   starts every server, writes DIR/env (exports the suites read,
#                                   see tests/support/test_servers.hpp) and prints DIR
#   scripts/test-servers.sh stop DIR
# Invariant: a failed start stops whatever it had started and leaves no directory behind; stop
# ends only the servers recorded in DIR. Another server joins as one more start_X/stop_X pair.
set -euo pipefail

pg_bin=/usr/lib/postgresql/15/bin

# Runs a command as the owner of the server files: root may not run the servers itself.
as_server_user() {
  if [[ $EUID -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

as_mariadb_user() {
  if [[ $EUID -eq 0 ]]; then runuser -u mysql -- "$@"; else "$@"; fi
}

# A port that nothing listens on now; a start that loses the race to it simply tries another.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
}

# A CA of its own per run: NAME.crt / NAME.key in DIR.
make_ca() {
  local dir=$1 name=$2
  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=Morvex test CA ($name)" -keyout "$dir/$name.key" -out "$dir/$name.crt" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

# A server certificate signed by the CA in DIR, naming 127.0.0.1 and localhost.
make_server_certificate() {
  local dir=$1
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=CA:FALSE" \
    "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 2 -extfile "$dir/server.ext" -out "$dir/server.crt" 2>/dev/null
}

start_postgres() {
  local root=$1 pg=$1/postgres tls=$1/tls port password attempt
  mkdir -p "$pg/socket" "$tls"
  make_ca "$tls" ca
  make_ca "$tls" other-ca
  make_server_certificate "$tls"
  install -m 600 "$tls/server.key" "$pg/server.key"
  cp "$tls/server.crt" "$pg/server.crt"
  if [[ $EUID -eq 0 ]]; then chown -R postgres: "$pg"; fi
  chmod 700 "$pg"

  as_server_user "$pg_bin/initdb" -D "$pg/data" --username=postgres --auth-local=trust \
    --auth-host=scram-sha-256 --encoding=UTF8 --locale=C --no-sync >"$root/postgres-initdb.log" 2>&1
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    as_server_user tee "$pg/data/postgresql.auto.conf" >/dev/null <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$pg/socket'
ssl = on
ssl_cert_file = '$pg/server.crt'
ssl_key_file = '$pg/server.key'
shared_preload_libraries = 'pg_stat_statements'
# Suites count a statement's runs there; at the default 5,000 entries the parallel suites fill it
# and the least-used entries, a test's run counted once among them, are dropped.
pg_stat_statements.max = 100000
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
# Autovacuum's analyses of the shared catalogs (which the suites churn by creating databases and
# roles) write pg_statistic rows in whichever database its worker is in, so a test's own database
# would count work no test did.
autovacuum = off
EOF
    if as_server_user "$pg_bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -t 60 start >/dev/null; then
      echo "$pg/data" >>"$root/started"
      break
    fi
    if [[ $attempt -eq 5 ]]; then
      echo "test-servers: PostgreSQL did not start; its log:" >&2
      cat "$pg/server.log" >&2 || true
      exit 1
    fi
  done

  password=$(openssl rand -hex 16)
  # defaultdb: what the CockroachDB driver connects to when a connection names no database.
  as_server_user "$pg_bin/psql" -X -q -h "$pg/socket" -p "$port" -U postgres -d postgres \
    -v ON_ERROR_STOP=1 -c "CREATE ROLE morvex_test LOGIN SUPERUSER PASSWORD '$password'" \
    -c "CREATE DATABASE defaultdb" >/dev/null
  cat >>"$root/env" <<EOF
export MORVEX_PG_HOST=127.0.0.1
export MORVEX_PG_PORT=$port
export MORVEX_PG_USER=morvex_test
export MORVEX_PG_PASSWORD=$password
export MORVEX_PG_DATABASE=postgres
export MORVEX_PG_CA_FILE=$tls/ca.crt
export MORVEX_PG_OTHER_CA_FILE=$tls/other-ca.crt
export MORVEX_PG_LOG_FILE=$pg/server.log
EOF
}

stop_postgres() {
  local data
  while read -r data; do
    as_server_user "$pg_bin/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
  done < <(grep '/postgres/data$' "$1/started" 2>/dev/null || true)
}

# A second PostgreSQL cluster without TLS, so a copy from one server into another runs between two
# real servers. Its own role and password, on a port of its own.
start_postgres2() {
  local root=$1 pg=$1/postgres2 port password attempt
  mkdir -p "$pg/socket"
  if [[ $EUID -eq 0 ]]; then chown -R postgres: "$pg"; fi
  chmod 700 "$pg"
  as_server_user "$pg_bin/initdb" -D "$pg/data" --username=postgres --auth-local=trust \
    --auth-host=scram-sha-256 --encoding=UTF8 --locale=C --no-sync >"$root/postgres2-initdb.log" 2>&1
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    printf '%s\n' "listen_addresses = '127.0.0.1'" "port = $port" "unix_socket_directories = '$pg/socket'" \
      "fsync = off" "synchronous_commit = off" "full_page_writes = off" |
      as_server_user tee "$pg/data/postgresql.auto.conf" >/dev/null
    if as_server_user "$pg_bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -t 60 start >/dev/null; then
      echo "$pg/data" >>"$root/started"
      break
    fi
    if [[ $attempt -eq 5 ]]; then
      echo "test-servers: the second PostgreSQL did not start; its log:" >&2
      cat "$pg/server.log" >&2 || true
      exit 1
    fi
  done
  password=$(openssl rand -hex 16)
  as_server_user "$pg_bin/psql" -X -q -h "$pg/socket" -p "$port" -U postgres -d postgres \
    -v ON_ERROR_STOP=1 -c "CREATE ROLE morvex_test LOGIN SUPERUSER PASSWORD '$password'" >/dev/null
  printf 'export %s\n' MORVEX_PG2_HOST=127.0.0.1 "MORVEX_PG2_PORT=$port" MORVEX_PG2_USER=morvex_test \
    "MORVEX_PG2_PASSWORD=$password" >>"$root/env"
}

stop_postgres2() {
  local data
  while read -r data; do
    as_server_user "$pg_bin/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
  done < <(grep '/postgres2/data$' "$1/started" 2>/dev/null || true)
}

# One MariaDB instance in DIR/NAME on a free port, from a copy of the data directory made once;
# extra server options (the TLS files, or none) follow. Prints the port.
start_mariadb_instance() {
  local root=$1 name=$2 dir=$1/$2 port attempt waited server
  shift 2
  as_mariadb_user cp -a "$root/template" "$dir/data"
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    as_mariadb_user /usr/sbin/mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/socket" \
      --pid-file="$dir/server.pid" --log-error="$dir/server.log" --bind-address=127.0.0.1 --port="$port" \
      --skip-name-resolve --innodb-buffer-pool-size=32M --skip-log-bin \
      --innodb-flush-log-at-trx-commit=0 --max-connections=200 "$@" >/dev/null 2>&1 &
    server=$!
    echo "$dir" >>"${root%/mariadb}/started"
    for waited in $(seq 1 150); do
      if [[ -S "$dir/socket" ]] && /usr/bin/mariadb-admin --no-defaults --socket="$dir/socket" -uroot ping \
        >/dev/null 2>&1; then
        echo "$port"
        return
      fi
      # A server that lost the race for its port has ended: try another port at once.
      kill -0 "$server" 2>/dev/null || break
      sleep 0.2
    done
    stop_mariadb_instance "$dir"
    if [[ $attempt -eq 5 ]]; then
      echo "test-servers: MariaDB ($name) did not start; its log:" >&2
      cat "$dir/server.log" >&2 || true
      exit 1
    fi
    as_mariadb_user rm -f "$dir/server.pid" "$dir/socket"
  done
}

# Ends the server process whose pid FILE holds (none when the file is missing or empty): sends it
# SIGNAL (default TERM), and kills it when it has not ended within 10 seconds.
stop_pid_file() {
  local pid
  pid=$(cat "$1" 2>/dev/null || true)
  [[ -n "$pid" ]] || return 0
  kill -s "${2:-TERM}" "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

stop_mariadb_instance() {
  stop_pid_file "$1/server.pid"
}

# Two MariaDB servers: one offering TLS with a certificate of the run's CA and the Performance Schema
# on, one without TLS and with it off, so query statistics are seen both ways.
start_mariadb() {
  local root=$1 maria=$1/mariadb tls=$1/tls password tls_port plain_port dir
  mkdir -p "$maria/tls-server" "$maria/plain-server"
  install -m 644 "$tls/server.crt" "$maria/server.crt"
  install -m 600 "$tls/server.key" "$maria/server.key"
  cp "$tls/ca.crt" "$maria/ca.crt"
  if [[ $EUID -eq 0 ]]; then chown -R mysql: "$maria"; fi
  as_mariadb_user /usr/bin/mariadb-install-db --no-defaults --datadir="$maria/template" \
    --auth-root-authentication-method=socket --skip-test-db >"$root/mariadb-install-db.log" 2>&1

  tls_port=$(start_mariadb_instance "$maria" tls-server --ssl-cert="$maria/server.crt" \
    --ssl-key="$maria/server.key" --ssl-ca="$maria/ca.crt" --performance-schema=ON)
  plain_port=$(start_mariadb_instance "$maria" plain-server --skip-ssl --performance-schema=OFF)
  password=$(openssl rand -hex 16)
  for dir in "$maria/tls-server" "$maria/plain-server"; do
    /usr/bin/mariadb --no-defaults --socket="$dir/socket" -uroot -e \
      "CREATE USER 'morvex_test'@'%' IDENTIFIED BY '$password'; GRANT ALL ON *.* TO 'morvex_test'@'%' WITH GRANT OPTION;"
  done
  cat >>"$root/env" <<EOF
export MORVEX_MARIADB_HOST=127.0.0.1
# The plain server runs without the Performance Schema, the TLS server with it.
export MORVEX_MARIADB_PORT=$plain_port
export MORVEX_MARIADB_TLS_PORT=$tls_port
export MORVEX_MARIADB_USER=morvex_test
export MORVEX_MARIADB_PASSWORD=$password
export MORVEX_MARIADB_CA_FILE=$tls/ca.crt
export MORVEX_MARIADB_OTHER_CA_FILE=$tls/other-ca.crt
EOF
}

stop_mariadb() {
  local dir
  while read -r dir; do
    stop_mariadb_instance "$dir"
  done < <(grep '/mariadb/[a-z-]*-server$' "$1/started" 2>/dev/null || true)
}

# The SSH server's login: as root, a system user of this run's own, created here and removed by
# stop (sshd refuses root, and runs started side by side must not reset one another's password);
# otherwise the caller, who then has no password login. Prints the user name.
ensure_ssh_user() {
  local ssh=$1 user attempt
  if [[ $EUID -ne 0 ]]; then id -un; return; fi
  user=morvex_ssh_$(openssl rand -hex 4)
  for attempt in 1 2 3 4 5; do
    # Another run may hold the lock on the user database for a moment.
    if useradd --system --no-create-home --home-dir /nonexistent --shell /bin/sh "$user" 2>/dev/null; then
      echo "$user" >"$ssh/user"
      echo "$user"
      return
    fi
    sleep 0.5
  done
  echo "test-servers: cannot create the SSH test user" >&2
  exit 1
}

# An ssh-agent on SOCKET holding the given keys in that order; its pid goes to DIR/agent.pids.
start_ssh_agent() {
  local ssh=$1 socket=$2 key output
  shift 2
  output=$(ssh-agent -a "$socket" -s 2>/dev/null)
  sed -n 's/^SSH_AGENT_PID=\([0-9]*\);.*/\1/p' <<<"$output" >>"$ssh/agent.pids"
  for key in "$@"; do
    SSH_AUTH_SOCK=$socket ssh-add -q "$key" 2>/dev/null
  done
}

# OpenSSH's sshd as a child on two free loopback ports with fresh host keys (ed25519, RSA, ECDSA):
# the main port forwards anywhere, the restricted port refuses every forwarding (PermitOpen none).
# Client keys of each kind the suites need sit in DIR/ssh/client; an agent holds a key the server
# refuses followed by one it accepts, a second agent holds nothing.
start_sshd() {
  local root=$1 ssh=$1/ssh user password passphrase port restricted_port attempt waited server kind
  mkdir -p "$ssh/client"
  chmod 755 "$ssh"
  echo "$ssh" >>"$root/started"
  user=$(ensure_ssh_user "$ssh")
  for kind in ed25519 rsa ecdsa; do
    ssh-keygen -q -t "$kind" -N '' -C "morvex test host" -f "$ssh/host_$kind"
  done
  passphrase=$(openssl rand -hex 12)
  ssh-keygen -q -t ed25519 -N '' -C plain -f "$ssh/client/id_ed25519"
  ssh-keygen -q -t rsa -b 3072 -N '' -C rsa -f "$ssh/client/id_rsa"
  ssh-keygen -q -t ecdsa -b 256 -N '' -C ecdsa -f "$ssh/client/id_ecdsa"
  ssh-keygen -q -t rsa -b 2048 -m PKCS8 -N '' -C pkcs8 -f "$ssh/client/id_rsa_pkcs8"
  ssh-keygen -q -t ed25519 -N "$passphrase" -C passphrase -f "$ssh/client/id_passphrase"
  ssh-keygen -q -t ed25519 -N '' -C refused -f "$ssh/client/id_refused"
  cat "$ssh/client/"{id_ed25519,id_rsa,id_ecdsa,id_rsa_pkcs8,id_passphrase}.pub >"$ssh/authorized_keys"
  chmod 644 "$ssh/authorized_keys"
  : >"$ssh/agent.pids"

  if [[ $EUID -eq 0 ]]; then
    mkdir -p /run/sshd
    chmod 755 /run/sshd
    password=$(openssl rand -hex 16)
    echo "$user:$password" | chpasswd
  fi

  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    restricted_port=$(free_port)
    [[ $port != "$restricted_port" ]] || continue
    cat >"$ssh/sshd_config" <<EOF
ListenAddress 127.0.0.1:$port
ListenAddress 127.0.0.1:$restricted_port
HostKey $ssh/host_ed25519
HostKey $ssh/host_rsa
HostKey $ssh/host_ecdsa
PidFile $ssh/sshd.pid
AuthorizedKeysFile $ssh/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin no
AllowUsers $user
PasswordAuthentication yes
PermitEmptyPasswords no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AllowTcpForwarding yes
X11Forwarding no
PrintMotd no
MaxStartups 200
MaxAuthTries 10
LogLevel VERBOSE
Match LocalPort $restricted_port
  PermitOpen none
EOF
    /usr/sbin/sshd -D -f "$ssh/sshd_config" -E "$ssh/sshd.log" </dev/null >/dev/null 2>&1 &
    server=$!
    echo "$server" >"$ssh/sshd.child"
    for waited in $(seq 1 100); do
      kill -0 "$server" 2>/dev/null || break
      grep -q 'Bind to port.*failed' "$ssh/sshd.log" 2>/dev/null && break
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null &&
        (exec 3<>"/dev/tcp/127.0.0.1/$restricted_port") 2>/dev/null; then
        start_ssh_agent "$ssh" "$ssh/agent.sock" "$ssh/client/id_refused" "$ssh/client/id_rsa"
        start_ssh_agent "$ssh" "$ssh/empty-agent.sock"
        cat >>"$root/env" <<EOF
export MORVEX_SSH_HOST=127.0.0.1
export MORVEX_SSH_PORT=$port
export MORVEX_SSH_RESTRICTED_PORT=$restricted_port
export MORVEX_SSH_USER=$user
export MORVEX_SSH_PASSWORD=${password:-}
export MORVEX_SSH_KEY_DIR=$ssh/client
export MORVEX_SSH_KEY_PASSPHRASE=$passphrase
export MORVEX_SSH_AGENT_SOCK=$ssh/agent.sock
export MORVEX_SSH_EMPTY_AGENT_SOCK=$ssh/empty-agent.sock
export MORVEX_SSH_HOST_KEY_DIR=$ssh
export MORVEX_SSH_LOG_FILE=$ssh/sshd.log
EOF
        return
      fi
      sleep 0.1
    done
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    if [[ $attempt -eq 5 ]]; then
      echo "test-servers: sshd did not start; its log:" >&2
      cat "$ssh/sshd.log" >&2 || true
      exit 1
    fi
    : >"$ssh/sshd.log"
  done
}

stop_sshd() {
  local ssh pid
  while read -r ssh; do
    for pid in $(cat "$ssh/sshd.child" "$ssh/agent.pids" 2>/dev/null); do
      kill "$pid" 2>/dev/null || true
    done
    if [[ -s "$ssh/user" ]]; then
      # sshd's session processes of the user end with the server; give them a moment.
      for _ in 1 2 3 4 5; do
        userdel "$(cat "$ssh/user")" 2>/dev/null && break
        sleep 0.5
      done
    fi
  done < <(grep '/ssh$' "$1/started" 2>/dev/null || true)
}

# Apache Cassandra from the cassandra-all artifact and its dependencies on Maven Central, run on Debian's
# JDK 17. The jars and their list stay in a cache beside ccache's between runs: a warm start calls no
# Maven and downloads nothing.
cassandra_version=5.0.4
cassandra_cache=${XDG_CACHE_HOME:-$HOME/.cache}/morvex/cassandra
cassandra_dependency_plugin=org.apache.maven.plugins:maven-dependency-plugin:3.8.1
cassandra_fixture=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/cassandra/fixture.py
cassandra_start_seconds=90

# What Cassandra needs on JDK 17: it reaches into the JDK's internals (direct buffers, memory
# measurement, its thread pools) and stops at start without these openings.
cassandra_jvm_options=(
  -Xms512m -Xmx512m -XX:+ExitOnOutOfMemoryError
  --add-exports=java.base/jdk.internal.misc=ALL-UNNAMED
  --add-exports=java.base/jdk.internal.ref=ALL-UNNAMED
  --add-exports=java.base/sun.nio.ch=ALL-UNNAMED
  --add-exports=java.management.rmi/com.sun.jmx.remote.internal.rmi=ALL-UNNAMED
  --add-exports=java.rmi/sun.rmi.registry=ALL-UNNAMED
  --add-exports=java.rmi/sun.rmi.server=ALL-UNNAMED
  --add-exports=java.sql/java.sql=ALL-UNNAMED
  --add-exports=jdk.unsupported/sun.misc=ALL-UNNAMED
  --add-opens=java.base/java.lang.module=ALL-UNNAMED
  --add-opens=java.base/jdk.internal.loader=ALL-UNNAMED
  --add-opens=java.base/jdk.internal.ref=ALL-UNNAMED
  --add-opens=java.base/jdk.internal.reflect=ALL-UNNAMED
  --add-opens=java.base/jdk.internal.math=ALL-UNNAMED
  --add-opens=java.base/jdk.internal.module=ALL-UNNAMED
  --add-opens=java.base/jdk.internal.util.jar=ALL-UNNAMED
  --add-opens=jdk.management/com.sun.management.internal=ALL-UNNAMED
  --add-opens=java.base/sun.nio.ch=ALL-UNNAMED
  --add-opens=java.base/java.io=ALL-UNNAMED
  --add-opens=java.base/java.nio=ALL-UNNAMED
  --add-opens=java.base/java.util.concurrent=ALL-UNNAMED
  --add-opens=java.base/java.util=ALL-UNNAMED
  --add-opens=java.base/java.util.concurrent.atomic=ALL-UNNAMED
  --add-opens=java.base/java.lang=ALL-UNNAMED
  --add-opens=java.base/java.math=ALL-UNNAMED
  --add-opens=java.base/java.lang.reflect=ALL-UNNAMED
  --add-opens=java.base/java.net=ALL-UNNAMED
  # The data goes with the run: no fsync (the PostgreSQL servers run with fsync off too).
  -Dcassandra.skip_sync=true
  # The default superuser, from which the test role is made, at once instead of 10 seconds after start.
  -Dcassandra.superuser_setup_delay_ms=0
)

# True when FILE holds a class path whose every jar is still in the cache.
class_path_complete() {
  local jar jars
  [[ -s "$1" ]] || return 1
  IFS=: read -r -a jars <"$1"
  for jar in "${jars[@]}"; do
    [[ -f "$jar" ]] || return 1
  done
}

# Resolves cassandra-all and its dependencies into the cache and writes their class path to FILE;
# Maven's output goes to LOG.
resolve_cassandra_class_path() {
  local list=$1 log=$2 m2=$cassandra_cache/m2 pom=$cassandra_cache/pom.xml
  mvn -B -q -Dmaven.repo.local="$m2" "$cassandra_dependency_plugin:get" \
    -Dartifact="org.apache.cassandra:cassandra-all:$cassandra_version" >"$log" 2>&1 || return 1
  cat >"$pom" <<EOF
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>morvex.test</groupId>
  <artifactId>cassandra-server</artifactId>
  <version>1</version>
  <packaging>pom</packaging>
  <dependencies>
    <dependency>
      <groupId>org.apache.cassandra</groupId>
      <artifactId>cassandra-all</artifactId>
      <version>$cassandra_version</version>
    </dependency>
  </dependencies>
</project>
EOF
  mvn -B -q -o -f "$pom" -Dmaven.repo.local="$m2" "$cassandra_dependency_plugin:build-classpath" \
    -Dmdep.outputFile="$list.new" >>"$log" 2>&1 || return 1
  mv "$list.new" "$list"
}

# Prints the server's class path, resolved first when the cache lacks it (one run at a time resolves;
# the others wait for its list). LOG takes Maven's output.
cassandra_class_path() {
  local log=$1 list=$cassandra_cache/classpath-$cassandra_version
  mkdir -p "$cassandra_cache"
  if ! (
    flock 9
    class_path_complete "$list" || resolve_cassandra_class_path "$list" "$log"
  ) 9>"$cassandra_cache/lock"; then
    echo "test-servers: cannot resolve cassandra-all $cassandra_version with Maven; its output:" >&2
    cat "$log" >&2 || true
    exit 1
  fi
  cat "$list"
}

# Writes the node's configuration into DIR for the two ports and starts the node in the background,
# its pid in DIR/cassandra.pid. Without JMX options the node opens no JMX port at all.
launch_cassandra() {
  local dir=$1 class_path=$2 storage_port=$3 native_port=$4 command
  rm -rf "$dir/data" "$dir/commitlog" "$dir/saved_caches" "$dir/hints" "$dir/system.log"
  cat >"$dir/cassandra.yaml" <<EOF
cluster_name: morvex-test
num_tokens: 1
partitioner: org.apache.cassandra.dht.Murmur3Partitioner
endpoint_snitch: SimpleSnitch
listen_address: 127.0.0.1
rpc_address: 127.0.0.1
storage_port: $storage_port
native_transport_port: $native_port
seed_provider:
  - class_name: org.apache.cassandra.locator.SimpleSeedProvider
    parameters:
      - seeds: "127.0.0.1:$storage_port"
authenticator: PasswordAuthenticator
authorizer: CassandraAuthorizer
role_manager: CassandraRoleManager
# Nothing cached: a test sees a new role, grant or password at once.
roles_validity: 0ms
permissions_validity: 0ms
credentials_validity: 0ms
data_file_directories: [$dir/data]
commitlog_directory: $dir/commitlog
saved_caches_directory: $dir/saved_caches
hints_directory: $dir/hints
commitlog_sync: periodic
commitlog_sync_period: 10000ms
auto_snapshot: false
# The catalog lists materialized views, which the node refuses to create unless enabled.
materialized_views_enabled: true
# A write the loaded test machine keeps from its commit log for more than the default 2 s is not
# refused as timed out: the node's write time-outs are the scripted node's to show, and this stays
# below the client's 12 s request time-out, which the tests of a busy node show.
write_request_timeout: 10000ms
EOF
  cat >"$dir/logback.xml" <<EOF
<configuration>
  <appender name="FILE" class="ch.qos.logback.core.FileAppender">
    <file>$dir/system.log</file>
    <encoder><pattern>%-5level [%thread] %date{ISO8601} %F:%L - %msg%n</pattern></encoder>
  </appender>
  <root level="INFO"><appender-ref ref="FILE"/></root>
</configuration>
EOF
  command=("/usr/lib/jvm/java-17-openjdk-$(dpkg --print-architecture)/bin/java" "${cassandra_jvm_options[@]}"
    -Dcassandra.config="file://$dir/cassandra.yaml" -Dcassandra.storagedir="$dir" -Dcassandra.logdir="$dir"
    -Dlogback.configurationFile="$dir/logback.xml" -cp "$class_path" org.apache.cassandra.service.CassandraDaemon)
  # As root the node would lock all its memory in RAM (mlockall): it runs without that capability.
  if [[ $EUID -eq 0 ]]; then
    command=(setpriv --inh-caps=-ipc_lock --bounding-set=-ipc_lock -- "${command[@]}")
  fi
  (cd "$dir" && exec "${command[@]}") </dev/null >"$dir/output.log" 2>&1 &
  echo $! >"$dir/cassandra.pid"
}

# Starts the node in DIR on two free ports, with the class path saved in DIR/class-path.
launch_cassandra_on_free_ports() {
  local dir=$1 storage_port native_port
  storage_port=$(free_port)
  native_port=$(free_port)
  while [[ $native_port == "$storage_port" ]]; do native_port=$(free_port); done
  echo "$native_port" >"$dir/native-port"
  launch_cassandra "$dir" "$(cat "$dir/class-path")" "$storage_port" "$native_port"
}

# Resolves the class path and starts one node in DIR/cassandra without waiting for it: the other
# servers start meanwhile, and await_cassandra waits.
start_cassandra() {
  local root=$1 dir=$1/cassandra
  mkdir -p "$dir"
  chmod 700 "$dir"
  cassandra_class_path "$root/cassandra-maven.log" >"$dir/class-path"
  echo "$dir" >>"$root/started"
  launch_cassandra_on_free_ports "$dir"
}

# Runs CQL statements on the node in DIR as USER with PASSWORD, through the tests' own fixture client.
cassandra_cql() {
  local dir=$1 user=$2 password=$3
  shift 3
  MORVEX_CASSANDRA_HOST=127.0.0.1 MORVEX_CASSANDRA_PORT=$(cat "$dir/native-port") MORVEX_CASSANDRA_USER=$user \
    MORVEX_CASSANDRA_PASSWORD=$password "$cassandra_fixture" "$@"
}

# TEXT as a CQL string literal.
cql_string() {
  printf "'%s'" "${1//\'/\'\'}"
}

# Waits until the node that start_cassandra started logs the default superuser in, then makes the test
# role and writes the settings the suites read. The test role's password is MORVEX_CASSANDRA_PASSWORD
# when set, otherwise a fresh one; the default superuser's well-known password is replaced by one that
# nobody keeps.
await_cassandra() {
  local root=$1 dir=$1/cassandra password create_role deadline output=""
  password=${MORVEX_CASSANDRA_PASSWORD:-$(openssl rand -hex 16)}
  create_role="CREATE ROLE IF NOT EXISTS morvex_test WITH PASSWORD = $(cql_string "$password")"
  create_role+=" AND LOGIN = true AND SUPERUSER = true"
  deadline=$((SECONDS + cassandra_start_seconds))
  while ((SECONDS < deadline)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$(cat "$dir/native-port")") 2>/dev/null &&
      output=$(cassandra_cql "$dir" cassandra cassandra "$create_role" 2>&1); then
      cassandra_cql "$dir" morvex_test "$password" \
        "ALTER ROLE cassandra WITH PASSWORD = $(cql_string "$(openssl rand -hex 16)")" >/dev/null
      {
        echo "export MORVEX_CASSANDRA_HOST=127.0.0.1"
        echo "export MORVEX_CASSANDRA_PORT=$(cat "$dir/native-port")"
        echo "export MORVEX_CASSANDRA_USER=morvex_test"
        printf 'export MORVEX_CASSANDRA_PASSWORD=%q\n' "$password"
      } >>"$root/env"
      return
    fi
    if ! kill -0 "$(cat "$dir/cassandra.pid")" 2>/dev/null; then
      # A node that lost the race for one of its ports ends at once: it starts again on others.
      grep -qE 'is in use by another process|Address already in use' "$dir/system.log" "$dir/output.log" \
        2>/dev/null || break
      launch_cassandra_on_free_ports "$dir"
    fi
    sleep 0.5
  done
  echo "test-servers: Cassandra did not start (the last login: ${output:-none, its port did not answer});" \
    "the end of its log:" >&2
  tail -n 40 "$dir/system.log" "$dir/output.log" >&2 2>/dev/null || true
  exit 1
}

# The node's data goes with the run: it is killed at once instead of being drained for seconds.
stop_cassandra() {
  local dir
  while read -r dir; do
    stop_pid_file "$dir/cassandra.pid" KILL
  done < <(grep '/cassandra$' "$1/started" 2>/dev/null || true)
}

stop_all() {
  local root=$1
  [[ -f "$root/env" || -f "$root/started" ]] || { echo "test-servers: $root is not a server directory" >&2; return 1; }
  stop_postgres "$root"
  stop_postgres2 "$root"
  stop_mariadb "$root"
  stop_sshd "$root"
  stop_cassandra "$root"
  rm -rf "$root"
}

start_all() {
  local root
  root=$(mktemp -d "${TMPDIR:-/tmp}/morvex-servers.XXXXXX")
  # The servers run as another user, who must reach their own files below this directory.
  chmod 755 "$root"
  : >"$root/env"
  : >"$root/started"
  # Under set -e a failing step ends the script here, and this undoes the half-finished start. The
  # directory is written into the trap now: by the time it runs, this function's locals are gone.
  # shellcheck disable=SC2064
  trap "stop_all '$root' >/dev/null 2>&1" EXIT
  # Cassandra takes longest to come up: it starts first and is waited for last.
  start_cassandra "$root"
  start_postgres "$root"
  start_postgres2 "$root"
  start_mariadb "$root"
  start_sshd "$root"
  await_cassandra "$root"
  trap - EXIT
  echo "$root"
}

case "${1:-}" in
  start) start_all ;;
  stop) [[ -n "${2:-}" ]] || { echo "usage: $0 stop DIR" >&2; exit 2; }; stop_all "$2" ;;
  *) echo "usage: $0 start | stop DIR" >&2; exit 2 ;;
esac
