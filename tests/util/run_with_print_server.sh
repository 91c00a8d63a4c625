#!/bin/sh
# Runs a command with a print server of its own: a private cupsd with one
# default printer that throws its jobs away. CUPS_SERVER names its socket.
# Exits 77 (skipped) when no print server can be started here.
set -u
CUPSD=$(command -v cupsd || echo /usr/sbin/cupsd)
LPADMIN=$(command -v lpadmin || echo /usr/sbin/lpadmin)
[ -x "$CUPSD" ] && [ -x "$LPADMIN" ] || { echo "no cupsd/lpadmin: skipped"; exit 77; }
# cupsd starts as root and runs its jobs as an unprivileged user.
[ "$(id -u)" = 0 ] || { echo "not root: skipped"; exit 77; }

dir=$(mktemp -d /tmp/kvq-print.XXXXXX)
chmod 755 "$dir"
mkdir -p "$dir/spool" "$dir/cache" "$dir/state" "$dir/log" "$dir/tmp"
chmod 1777 "$dir/tmp"
cat >"$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
cat >"$dir/cups-files.conf" <<CONF
FileDevice Yes
ServerRoot $dir
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
CONF

"$CUPSD" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" &
pid=$!
cleanup() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
export CUPS_SERVER="$dir/cups.sock"

# The server is ready when it takes the printer (at most 20 s).
i=0
until "$LPADMIN" -p kvq-test -v file:///dev/null -E 2>/dev/null; do
  i=$((i + 1))
  if [ "$i" -ge 200 ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "print server did not start"; cat "$dir/log/error_log" 2>/dev/null; exit 1
  fi
  sleep 0.1
done
"$LPADMIN" -d kvq-test || exit 1

KVQ_TEST_PRINT_SERVER=1 "$@"
