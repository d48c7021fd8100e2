#!/bin/bash
# Throw-away certificates for the tests' secure servers, made afresh by openssl.
#
#   test_certificates.sh DIR
#       Makes DIR afresh with ca.pem (the test authority, which the tests trust through CAFILE)
#       and, for each server below, NAME.pem (its certificate) and NAME.key (its key):
#         good        localhost and 127.0.0.1, from the test authority, valid for ten years
#         wrong_name  mail.example.org only, from the test authority
#         expired     localhost, from the test authority, valid in January 2020 only
#         untrusted   localhost, from another authority that nothing trusts
#       Keys are P-256: quick to make, and what providers commonly serve beside RSA.
#
# DIR must be where Dovecot's mail user can read it (under /tmp), as it reads the keys itself.

set -euo pipefail

[[ $# -eq 1 ]] || {
  echo "usage: $0 DIR" >&2
  exit 2
}
command -v openssl >/dev/null || {
  echo "test_certificates: openssl is not installed (package openssl)" >&2
  exit 1
}

dir=$1
rm -rf "$dir"
mkdir -p "$dir/authorities"
cd "$dir"

new_key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

# authority NAME: a self-signed authority with its own small database, for `openssl ca`.
authority() {
  local name=$1 at=authorities/$1
  mkdir -p "$at"
  : >"$at/index.txt"
  echo 01 >"$at/serial"
  cat >"$at/ca.cnf" <<EOF
[ca]
default_ca = this_ca
[this_ca]
database = $at/index.txt
new_certs_dir = $at
serial = $at/serial
default_md = sha256
policy = any_name
copy_extensions = copy
unique_subject = no
[any_name]
commonName = supplied
EOF
  new_key "$at/ca.key"
  openssl req -x509 -new -key "$at/ca.key" -out "$at/ca.pem" -days 3650 -subj "/CN=$name" 2>/dev/null
}

# server NAME AUTHORITY START END SAN: NAME.pem and NAME.key, valid from START to END (openssl's
# YYYYMMDDHHMMSSZ), for the names in SAN.
server() {
  local name=$1 at=authorities/$2 start=$3 end=$4 san=$5
  new_key "$name.key"
  openssl req -new -key "$name.key" -out "$at/$name.csr" -subj "/CN=${san#*:}" -addext "subjectAltName=$san" \
    2>/dev/null
  openssl ca -batch -config "$at/ca.cnf" -cert "$at/ca.pem" -keyfile "$at/ca.key" -in "$at/$name.csr" \
    -out "$name.pem" -startdate "$start" -enddate "$end" -notext 2>/dev/null
  chmod 644 "$name.key"
}

authority "Tolvik Test Authority"
authority "Another Authority"
test_authority="Tolvik Test Authority"
since=$(date -u -d "-1 day" +%Y%m%d%H%M%SZ)
later=$(date -u -d '+10 years' +%Y%m%d%H%M%SZ)
server good "$test_authority" "$since" "$later" "DNS:localhost,IP:127.0.0.1"
server wrong_name "$test_authority" "$since" "$later" "DNS:mail.example.org"
server expired "$test_authority" 20200101000000Z 20200201000000Z "DNS:localhost"
server untrusted "Another Authority" "$since" "$later" "DNS:localhost"
cp "authorities/$test_authority/ca.pem" ca.pem
chmod -R a+rX "$dir"
