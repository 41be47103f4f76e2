#!/bin/sh
# A print server of a test's own: configuration, spool, logs, socket and PDF output all in
# one fresh folder, so that it leaves the machine's printers and any running cupsd alone.
#   private-cupsd.sh start DIR OWNER [QUEUE]  starts it; with QUEUE, a cups-pdf queue that is
#                                              the default; it stops when process OWNER ends
#   private-cupsd.sh stop DIR                  stops it; start starts it again with its queues
#   private-cupsd.sh queue DIR QUEUE           adds another cups-pdf queue
# The socket is DIR/cups.sock (the value for CUPS_SERVER), PDF files land in DIR/out.
set -eu
cmd=$1 dir=$2

# The Cairo renderer keeps the printed text readable for pdftotext.
add_queue() {
    CUPS_SERVER="$dir/cups.sock" lpadmin -p "$1" -E -v cups-pdf:/ \
        -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -o pdftops-renderer-default=pdftocairo 2>/dev/null
}

case "$cmd" in
stop)
    if [ -f "$dir/watchdog.pid" ]; then
        kill "$(cat "$dir/watchdog.pid")" 2>/dev/null || true
        rm -f "$dir/watchdog.pid"
    fi
    if [ -f "$dir/cupsd.pid" ]; then
        pid=$(cat "$dir/cupsd.pid")
        kill "$pid" 2>/dev/null || true
        i=0
        while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$dir/cupsd.pid"
    fi
    exit 0 ;;
queue) add_queue "$3"; exit 0 ;;
start) owner=$3 queue=${4:-} ;;
*) echo "usage: $0 start|stop|queue DIR ..." >&2; exit 2 ;;
esac

cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$cupsd" ] || { echo "cupsd is not installed" >&2; exit 3; }
# cupsd runs filters as the user lp: the folders above its own must let it pass.
chmod 755 "$dir"
mkdir -p "$dir/etc/ppd" "$dir/etc/ssl" "$dir/spool/tmp" "$dir/cache" "$dir/state" \
    "$dir/log" "$dir/out" "$dir/pdfspool" "$dir/bin/backend"
for sub in filter daemon cgi-bin driver notifier monitor; do
    [ -e "/usr/lib/cups/$sub" ] && ln -sfn "/usr/lib/cups/$sub" "$dir/bin/$sub"
done

# cups-pdf reads its settings from a fixed file; its backend runs here in a mount namespace
# of its own where that file is this server's.
cat > "$dir/cups-pdf.conf" <<CONF
Out $dir/out
AnonDirName $dir/out
Spool $dir/pdfspool
Log $dir/log
Grp root
CONF
cat > "$dir/bin/backend/cups-pdf" <<WRAP
#!/bin/sh
[ \$# -eq 0 ] && exec /usr/lib/cups/backend/cups-pdf
exec unshare --mount --propagation private sh -c 'mount --bind "\$0" /etc/cups/cups-pdf.conf && exec /usr/lib/cups/backend/cups-pdf "\$@"' "$dir/cups-pdf.conf" "\$@"
WRAP
chmod 700 "$dir/bin/backend/cups-pdf"

cat > "$dir/etc/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
MaxJobs 0
PreserveJobHistory Yes
PreserveJobFiles Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat > "$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerBin $dir/bin
DataDir /usr/share/cups
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
SystemGroup root
FileDevice No
CONF

"$cupsd" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"
i=0
until [ -S "$dir/cups.sock" ] && lpstat -h "$dir/cups.sock" -r >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then
        cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
        "$0" stop "$dir"
        exit 1
    fi
    sleep 0.05
done

# Nothing outlives the test that started it, even when it dies.
(
    while kill -0 "$owner" 2>/dev/null; do sleep 0.5; done
    rm -f "$dir/watchdog.pid"
    "$0" stop "$dir"
) </dev/null >/dev/null 2>&1 &
echo $! >"$dir/watchdog.pid"

if [ -n "$queue" ]; then
    add_queue "$queue"
    CUPS_SERVER="$dir/cups.sock" lpadmin -d "$queue"
fi
