#!/usr/bin/env bash
# Starts tolvik from the folder that holds both programs. On a first run, when no tolvik.ini
# stands there yet, the setup dialog comes first and tolvik starts only if it saved.
set -euo pipefail

bin=${1:?usage: run.sh BIN_FOLDER}

if [ ! -e "$bin/tolvik.ini" ]; then
  "$bin/tolvik-setup"
  if [ ! -e "$bin/tolvik.ini" ]; then
    echo "Setup was closed without saving; tolvik is not started." >&2
    exit 0
  fi
fi
exec "$bin/tolvik"
