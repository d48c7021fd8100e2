#!/bin/bash
# A private Dovecot POP3 server on 127.0.0.1 for tests; the system's /etc/dovecot is not used.
#
#   dovecot_fixture.sh start DIR [USER [PASSWORD [CERTIFICATE]]]
#       Makes DIR afresh (an instance already running there is stopped first), writes its own
#       configuration, starts Dovecot on a free port, waits until the port answers "+OK" and
#       writes the port number to DIR/port. One account, USER (default "tolvik") with PASSWORD
#       (default "secret"), plain text login, no TLS. Its mailbox is the Maildir DIR/Maildir.
#       With CERTIFICATE (a path without its ending: CERTIFICATE.pem and CERTIFICATE.key, as
#       test_certificates.sh makes them) the server has "ssl = required": the plain port offers
#       STLS, and a second port, written to DIR/tls_port, speaks TLS from the first byte. The
#       authority the tests trust (ca.pem beside CERTIFICATE) is copied to DIR/ca.pem.
#   dovecot_fixture.sh start --oauth2 PROGRAM DIR [USER [PASSWORD [CERTIFICATE]]]
#       The same, and the account also logs in with OAuth 2.0 (XOAUTH2, OAUTHBEARER): an oauth2
#       passdb beside the passwd-file one asks the introspection stand-in PROGRAM (started here,
#       see token_check_stand_in.cpp) about each token. It knows the tokens of DIR/tokens,
#       one "TOKEN USER" a line, which a test writes (none at the start). PLAIN is offered too.
#   dovecot_fixture.sh stop DIR
#       Stops the instance by DIR/run/master.pid (and the stand-in by DIR/introspection.pid)
#       and removes DIR.
#
# Messages: the caller writes one file per message into DIR/Maildir/cur, readable by all, with LF
# line ends (the server sends CR LF). POP3 numbers follow the names' leading numbers, so name
# them with equal-length increasing numbers, for example "1000000001.m1:2,", "1000000002.m2:2,".
# The server changes no file in the Maildir (no flag updates, index and control files kept
# outside it). DIR/dovecot.log logs each login and command.
#
# As root Dovecot refuses to read mail as uid 0, so the mailbox belongs to "nobody", and DIR must
# be where that user can reach it (under /tmp or /dev/shm, not /root).

set -euo pipefail

usage() {
  echo "usage: $0 start [--oauth2 PROGRAM] DIR [USER [PASSWORD [CERTIFICATE]]] | stop DIR" >&2
  exit 2
}

die() {
  echo "dovecot_fixture: $*" >&2
  exit 1
}

# True while the process lives; an exited one that its parent has not reaped yet counts as gone.
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
}

# The introspection stand-in of DIR, when one runs; it would outlive every test run.
stop_stand_in() {
  local dir=$1 pid
  [[ -f $dir/introspection.pid ]] || return 0
  pid=$(<"$dir/introspection.pid")
  rm -f "$dir/introspection.pid"
  # A stale file may name a process that is not ours: this one reads DIR's tokens.
  [[ $(ps -o args= -p "$pid" 2>/dev/null) == *" $dir/tokens "* ]] || return 0
  kill "$pid" 2>/dev/null || true
}

stop_instance() {
  local dir=$1 pid
  [[ -f $dir/run/master.pid ]] || return 0
  pid=$(<"$dir/run/master.pid")
  # A stale file may name a process that is not ours.
  [[ $(ps -o comm= -p "$pid" 2>/dev/null) == dovecot ]] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    running "$pid" || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
}

# A port in the ephemeral range that nothing listens on now; a lost race is retried by start.
pick_port() {
  local used port
  used=$(ss -Htln 2>/dev/null | awk '{ n = split($4, a, ":"); print a[n] }')
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 30000))
    grep -qx "$port" <<<"$used" || { echo "$port"; return; }
  done
  die "no free port found"
}

# In a subshell, so that the redirections of exec stay there.
answers_ok() (
  local port=$1 greeting=""
  exec 2>/dev/null 3<>"/dev/tcp/127.0.0.1/$port" || exit 1
  read -r -t 2 greeting <&3 || true
  printf 'QUIT\r\n' >&3 || true
  [[ $greeting == "+OK"* ]]
)

write_config() {
  local dir=$1 port=$2 uid=$3 gid=$4 certificate=$5 tls_port=$6 oauth2_port=$7 ssl=no mechanisms=plain
  [[ -z $certificate ]] || ssl=required
  [[ -z $oauth2_port ]] || mechanisms="plain xoauth2 oauthbearer"
  cat >"$dir/dovecot.conf" <<EOF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = $ssl
disable_plaintext_auth = no
auth_mechanisms = $mechanisms
pop3_no_flag_updates = yes
mail_location = maildir:$dir/Maildir:INDEX=$dir/index:CONTROL=$dir/control
first_valid_uid = $uid
first_valid_gid = $gid
passdb {
  driver = passwd-file
  args = $dir/passwd
}
EOF
  if [[ -n $oauth2_port ]]; then
    cat >>"$dir/dovecot.conf" <<EOF
passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $dir/oauth2.conf
}
EOF
    cat >"$dir/oauth2.conf" <<EOF
introspection_mode = auth
introspection_url = http://127.0.0.1:$oauth2_port/introspect
username_attribute = username
active_attribute = active
active_value = true
EOF
    chmod 644 "$dir/oauth2.conf"
  fi
  cat >>"$dir/dovecot.conf" <<EOF
userdb {
  driver = passwd-file
  args = $dir/passwd
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
}
EOF
  if [[ -n $certificate ]]; then
    # Dovecot counts a login from 127.0.0.1 as secured: "required" still lets a plain one in.
    cat >>"$dir/dovecot.conf" <<EOF
ssl_cert = <$certificate.pem
ssl_key = <$certificate.key
service pop3-login {
  inet_listener pop3s {
    address = 127.0.0.1
    port = $tls_port
    ssl = yes
  }
}
EOF
    [[ ! -f /usr/share/dovecot/dh.pem ]] || echo "ssl_dh = </usr/share/dovecot/dh.pem" >>"$dir/dovecot.conf"
  fi
  if ((EUID != 0)); then
    # Without root there is no chroot and no switching users: everything runs as the caller.
    local user group
    user=$(id -un)
    group=$(id -gn)
    cat >>"$dir/dovecot.conf" <<EOF
default_internal_user = $user
default_internal_group = $group
default_login_user = $user
service pop3-login {
  chroot =
}
service anvil {
  chroot =
}
EOF
  fi
}

# Starts the introspection stand-in in the background; its port is then in DIR/introspection_port.
start_stand_in() {
  local dir=$1 program=$2
  : >"$dir/tokens"
  chmod 644 "$dir/tokens"
  "$program" "$dir/tokens" "$dir/introspection_port" </dev/null >>"$dir/introspection.log" 2>&1 &
  echo $! >"$dir/introspection.pid"
  for _ in $(seq 200); do
    [[ -s $dir/introspection_port ]] && return 0
    running "$(<"$dir/introspection.pid")" || break
    sleep 0.05
  done
  die "the introspection stand-in did not start; see $dir/introspection.log"
}

start() {
  local dir=$1 user=$2 password=$3 certificate=$4 oauth2=$5 uid gid port tls_port="" oauth2_port=""
  command -v dovecot >/dev/null || [[ -x /usr/sbin/dovecot ]] || die "dovecot is not installed (package dovecot-pop3d)"
  local dovecot
  dovecot=$(command -v dovecot || echo /usr/sbin/dovecot)
  [[ -x /usr/lib/dovecot/pop3 ]] || die "the POP3 service is not installed (package dovecot-pop3d)"

  stop_instance "$dir"
  stop_stand_in "$dir"
  rm -rf "$dir"
  mkdir -p "$dir"/{run,state,index,control,home} "$dir"/Maildir/{cur,new,tmp}
  chmod 755 "$dir"
  if ((EUID == 0)); then
    uid=$(id -u nobody)
    gid=$(id -g nobody)
    chown -R "$uid:$gid" "$dir"/{index,control,home,Maildir}
  else
    uid=$(id -u)
    gid=$(id -g)
  fi
  echo "$user:{PLAIN}$password:$uid:$gid::$dir/home" >"$dir/passwd"
  chmod 644 "$dir/passwd"
  # The authority the tests trust, kept as long as the server, whatever signed its certificate.
  [[ -z $certificate ]] || cp "$(dirname "$certificate")/ca.pem" "$dir/ca.pem"
  if [[ -n $oauth2 ]]; then
    start_stand_in "$dir" "$oauth2"
    oauth2_port=$(<"$dir/introspection_port")
  fi

  for _ in 1 2 3 4 5; do
    port=$(pick_port)
    if [[ -n $certificate ]]; then
      tls_port=$(pick_port)
      [[ $tls_port != "$port" ]] || continue
    fi
    : >"$dir/dovecot.log"  # this try's words alone
    write_config "$dir" "$port" "$uid" "$gid" "$certificate" "$tls_port" "$oauth2_port"
    # Its standard streams must not be the caller's: CTest waits until those close.
    if ! "$dovecot" -c "$dir/dovecot.conf" </dev/null >>"$dir/dovecot.log" 2>&1; then
      # The port was taken between its choice and the bind: try another.
      grep -q "Address already in use" "$dir/dovecot.log" 2>/dev/null && continue
      cat "$dir/dovecot.log" >&2 || true
      die "dovecot did not start"
    fi
    for _ in $(seq 200); do
      if answers_ok "$port"; then
        echo "$port" >"$dir/port"
        [[ -z $tls_port ]] || echo "$tls_port" >"$dir/tls_port"
        return 0
      fi
      grep -q "Address already in use" "$dir/dovecot.log" 2>/dev/null && break
      sleep 0.05
    done
    stop_instance "$dir"  # most likely the port was taken meanwhile: try another
  done
  cat "$dir/dovecot.log" >&2 || true
  die "dovecot did not answer on 127.0.0.1"
}

[[ $# -ge 2 ]] || usage
oauth2=""
if [[ $1 == start && $2 == --oauth2 ]]; then
  [[ $# -ge 4 ]] || usage
  oauth2=$3
  set -- start "${@:4}"
fi
case $1 in
  start) start "$2" "${3:-tolvik}" "${4:-secret}" "${5:-}" "$oauth2" ;;
  stop)
    stop_instance "$2"
    stop_stand_in "$2"
    rm -rf "$2"
    ;;
  *) usage ;;
esac
