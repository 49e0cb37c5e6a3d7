#!/usr/bin/env bash
# Makes a demo class in <build>/classroom-demo with two students and a
# teacher, and serves it on this machine's loopback address. The passwords are
# new random ones each time, or CLASSROOM_DEMO_PASSWORD for all three; the
# port is CLASSROOM_PORT (8080 by default).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
server="$build/corvelle-classroom"
class="$build/classroom-demo"
port="${CLASSROOM_PORT:-8080}"
rm -rf "$class"
"$server" init "$class" --next-module "$build/press-demo" >/dev/null
if [ -n "${CLASSROOM_DEMO_PASSWORD:-}" ]; then
  # The list holds the password in clear: it goes before the server starts
  # (the exec below runs no EXIT trap).
  list=$(mktemp)
  trap 'rm -f "$list"' EXIT
  printf 'ann,%s\nbob,%s\n' "$CLASSROOM_DEMO_PASSWORD" "$CLASSROOM_DEMO_PASSWORD" > "$list"
  "$server" add-student --class "$class" --from-csv "$list" >/dev/null
  printf 'teacher,%s\n' "$CLASSROOM_DEMO_PASSWORD" > "$list"
  "$server" add-teacher --class "$class" --from-csv "$list" >/dev/null
  rm -f "$list"
  trap - EXIT
  passwords="ann, bob and teacher: the password in CLASSROOM_DEMO_PASSWORD"
else
  passwords=$("$server" add-student --class "$class" ann --random-password
              "$server" add-student --class "$class" bob --random-password
              "$server" add-teacher --class "$class" teacher --random-password)
fi
echo "The demo class is in $class"
echo "$passwords"
echo "Open http://127.0.0.1:$port/ and sign in; the teacher's page shows every student's screen."
echo "Ctrl-C stops the server."
exec "$server" serve "$class" --port "$port"
