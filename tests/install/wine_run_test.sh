#!/usr/bin/env bash
# wine-run starts wine with the addresses of its processes not randomised,
# where the kernel allows it (a loader heap placed at random now and then
# takes the address of the shared user data, and the process ends at once).
# A Unix program that wine starts inherits wine's personality: its
# ADDR_NO_RANDOMIZE bit (0x0040000) tells.
#   wine_run_test.sh WINE_RUN
set -uo pipefail

wine_run=${1:?wine-run}

source "$(dirname "${BASH_SOURCE[0]}")/../support/script_checks.sh" wine-run

if ! setarch -R true 2>/dev/null; then
  echo "SKIP: address randomisation cannot be turned off here (the kernel or a container's filter refuses the personality)"
  exit 77
fi
seen=$scratch/personality
# (wine 10's start /wait /unix ends with status 4 even when the program ran:
# what the program wrote tells, the status only says more when it wrote nothing.)
(cd "$scratch" && "$wine_run" cmd /c start /wait /unix /bin/sh -c "cat /proc/self/personality >$seen" </dev/null >"$scratch/wine.log" 2>&1)
status=$?
# (nor does start wait for a Unix program everywhere: its file is awaited, up
# to a bound.)
personality=
for ((waited = 0; waited < 200; waited++)); do
  personality=$(cat "$seen" 2>/dev/null)
  [[ $personality =~ ^[0-9a-fA-F]+$ ]] && break
  sleep 0.05
done
if [[ ! $personality =~ ^[0-9a-fA-F]+$ ]]; then
  fail "the Unix program wine started wrote no personality ('$personality'); wine-run cmd /c start /unix ended with status $status: $(cat "$scratch/wine.log")"
elif (((16#$personality & 16#0040000) == 0)); then
  fail "wine ran with its addresses randomised (personality $personality)"
fi

((failures == 0)) || exit 1
echo "wine-run: wine's processes run with their addresses not randomised (personality $personality)"
