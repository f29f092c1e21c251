#!/bin/sh
# The package the install tests run: it records that it ran, and with which arguments.
printf 'ran %s\n' "$*" > "$VELKORA_TEST_INSTALL_MARKER"
