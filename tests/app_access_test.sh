#!/bin/sh
# Who may do what on the Printer Application's real server. An address on
# the loopback link that is not a loopback address stands for the LAN. From
# it, printing and status are open; every administration page and IPP
# operation is refused without credentials and with a wrong password, refused
# to a real user outside lpadmin, and accepted for a member of lpadmin, whom
# a job's events then name. From loopback the same rule holds; the local
# socket is open only to root, the server's user and lpadmin. A server run by
# an ordinary user, with no PAM service, refuses administration over TCP
# outright and still prints.
#
# Usage: app_access_test.sh APP PAM-FILE
# Everything happens in private mount, network and process namespaces: the
# users, their passwords and the PAM service live in a private overlay of
# /etc, and /run and /var/lib are private too. Exits 77 (skipped) when the
# program is not built or the namespaces cannot be made, unless CI=true.
set -eu

usage="usage: app_access_test.sh APP PAM-FILE"
app=${1:?$usage} pam_file=${2:?$usage}

unavailable() {
  echo "access test: $*" >&2
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 77
}

if [ "${RAVO_APP_INSIDE:-}" != 1 ]; then
  [ -x "$app" ] || unavailable "$app is not built"
  for program in gs ipptool curl setpriv unshare ip openssl; do
    command -v "$program" >/dev/null 2>&1 || unavailable "$program is not installed"
  done
  [ "$(id -u)" = 0 ] || unavailable "needs root to make the namespaces and the users"
  unshare --mount --net --pid --fork --mount-proc --propagation private true 2>/dev/null ||
    unavailable "cannot make private namespaces"
  work=$(mktemp -d "${TMPDIR:-/tmp}/ravo-access-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  RAVO_APP_INSIDE=1 RAVO_APP_WORK=$work unshare --mount --net --pid --fork --mount-proc \
    --propagation private sh "$0" "$(realpath "$app")" "$(realpath "$pam_file")"
  exit $?
fi

# From here on, inside the namespaces.
work=$RAVO_APP_WORK
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
. "$(dirname "$0")/check.sh"
ip link set lo up
lan=10.99.0.1
ip addr add "$lan/32" dev lo
mount -t tmpfs -o mode=0755 tmpfs "$work"
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=0755 tmpfs /var/lib  # root's server keeps its state there
mkdir "$work/bin" "$work/etc" "$work/etc-work" "$work/jobs" "$work/in"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc,workdir=$work/etc-work" /etc
for dir in home tmp spool log out; do install -d -o 65534 -g 65534 "$work/$dir"; done
ln -s "$(command -v gs)" "$work/bin/gs"

# The users: ravoadmin in lpadmin, ravouser not; each with a password.
grep -q '^lpadmin:' /etc/group || echo 'lpadmin:x:4900:' >>/etc/group
sed -i 's/^\(lpadmin:[^:]*:[^:]*:\)\(..*\)$/\1\2,ravoadmin/; s/^\(lpadmin:[^:]*:[^:]*:\)$/\1ravoadmin/' \
  /etc/group
for entry in ravoadmin:4901:admin-secret ravouser:4902:user-secret; do
  name=${entry%%:*} id=${entry#*:} password=${entry##*:}
  id=${id%%:*}
  echo "$name:x:$id:$id::/nonexistent:/usr/sbin/nologin" >>/etc/passwd
  echo "$name:x:$id:" >>/etc/group
  echo "$name:$(openssl passwd -6 "$password"):19000:0:99999:7:::" >>/etc/shadow
done
# ravomany, in lpadmin and 300 groups more: more than a fixed list holds.
echo "ravomany:x:4903:4903::/nonexistent:/usr/sbin/nologin" >>/etc/passwd
echo "ravomany:x:4903:" >>/etc/group
echo "ravomany:$(openssl passwd -6 many-secret):19000:0:99999:7:::" >>/etc/shadow
sed -i 's/^\(lpadmin:.*\)$/\1,ravomany/' /etc/group
seq 1 300 | awk '{ print "ravomany" $1 ":x:" 5000 + $1 ":ravomany" }' >>/etc/group
cp "$pam_file" /etc/pam.d/ravo-printer-app
# A wrong password is answered at once here: the pause pam_unix makes after a
# failure (2 s) is the machine's own policy, and would be most of the test.
sed -i 's/^\(auth[[:space:]].*pam_unix\.so\)/\1 nodelay/' /etc/pam.d/common-auth
rm -rf /etc/cups/ssl  # as where CUPS is not installed: the server makes it

# The server, as root the way the shipped unit runs it, with no port named
# (PAPPL's default, 8000 plus the user ID modulo 1000: 8000), or as nobody
# on port 8000.
running() { ps -o stat= -p "$1" | grep -q '^[^Z]'; }
start_server() { # USER [OPTIONS...]
  user=$1
  shift
  [ "$user" = 0 ] || set -- -o server-port=8000 "$@"
  setpriv --reuid="$user" --regid="$user" --clear-groups env -i HOME="$work/home" \
    TMPDIR="$work/tmp" PATH="$work/bin" ASAN_OPTIONS="${ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$app" server -o log-level=debug \
    -o log-file="$work/log/server-$user.log" -o spool-directory="$work/spool" "$@" \
    2>>"$work/log/stderr" &
  server=$!
  tries=0
  until curl -s -o /dev/null --max-time 1 http://127.0.0.1:8000/; do
    tries=$((tries + 1))
    if [ "$tries" -ge 100 ] || ! running "$server"; then
      echo "the server did not start:" >&2
      tail -n 20 "$work/log/server-$user.log" >&2
      exit 1
    fi
    sleep 0.1
  done
}
stop_server() {
  kill "$server" 2>/dev/null || true
  tries=0
  while running "$server" && [ "$tries" -lt 300 ]; do
    tries=$((tries + 1))
    curl -s -o /dev/null --max-time 1 http://127.0.0.1:8000/ || true
    sleep 0.1
  done
}
as() { # USER COMMAND...
  user=$1
  shift
  setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups env -i HOME="$work/home" \
    TMPDIR="$work/tmp" PATH="$work/bin:/usr/bin:/bin" "$@"
}
add_printer() { # USER
  # Each server numbers its jobs from 1, so each gets an empty output folder.
  rm -rf "$work/out"
  install -d -o "$1" -g "$(id -g "$1")" "$work/out"
  as "$1" "$app" add -d jetto -v "file://$work/out?ext=png" -m marven_jetto_412_519 \
    2>>"$work/log/commands" || true
}

# The HTTP status of a web page: where HOST, LOGIN (user:password, or - for
# none) and METHOD (GET or POST).
page() { # HOST LOGIN METHOD PATH
  case $1 in 127.0.0.1) url=http://$1:8000$4 ;; *) url=https://$1:8000$4 ;; esac
  login=$2 method=$3
  set -- -k -s -o /dev/null -w '%{http_code}' --max-time 20
  [ "$login" = - ] || set -- "$@" -u "$login"
  [ "$method" = GET ] || set -- "$@" -d 'printer-location=Somewhere+else'
  curl "$@" "$url" || true
}

# Sends the printer's page the form of one of its buttons (ACTION) with the
# page's own session token, and says the HTTP status.
printer_form() { # HOST LOGIN ACTION
  url=https://$1:8000/jetto/ login=$2
  token=$(curl -k -s --max-time 20 "$url" |
    sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' | head -n 1)
  set -- -k -s -o /dev/null -w '%{http_code}' --max-time 20 -d "session=$token&action=$3"
  [ "$login" = - ] || set -- "$@" -u "$login"
  curl "$@" "$url" || true
}

# The outcome of one IPP operation on the printer (or on the system, for the
# system's operations): its status-code, or the HTTP refusal.
operation() { # HOST LOGIN OPERATION
  case $1 in 127.0.0.1) scheme=ipp ;; *) scheme=ipps ;; esac
  credentials=""
  [ "$2" = - ] || credentials="$2@"
  target=printer-uri path=/ipp/print/jetto extra=""
  case $3 in
    Cancel-Job) extra="ATTR integer job-id $job" ;;
    Set-Printer-Attributes)
      extra="GROUP printer-attributes-tag
ATTR text printer-location \"Somewhere else\"" ;;
    Set-System-Attributes)
      target=system-uri path=/ipp/system
      extra="GROUP system-attributes-tag
ATTR text system-location \"Somewhere else\"" ;;
    Delete-Printer | Shutdown-All-Printers | Get-System-Attributes)
      target=system-uri path=/ipp/system
      [ "$3" != Delete-Printer ] || extra="ATTR integer printer-id $printer_id" ;;
  esac
  cat >"$work/jobs/op.test" <<EOF
{
OPERATION $3
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri $target \$uri
ATTR name requesting-user-name ${requester:-someone}
$extra
STATUS successful-ok
}
EOF
  out=$(ipptool -T 20 -t "$scheme://$credentials$1:8000$path" "$work/jobs/op.test" 2>&1 || true)
  if echo "$out" | grep -q '\[PASS\]$'; then
    echo successful-ok
  else
    status=$(echo "$out" | sed -n 's/.*status-code = \([a-z-]*\).*/\1/p' | head -n 1)
    echo "${status:-$(echo "$out" | tail -n 1)}"
  fi
}

# Prints a page as job NAME and says how the job ended ("completed"), or why
# it was refused.
print_page() { # HOST NAME [SCHEME]
  case $1 in 127.0.0.1) scheme=ipp ;; *) scheme=ipps ;; esac
  scheme=${3:-$scheme}
  out=$(ipptool -T 60 -t -d name="$2" -f "$work/in/page.ps" \
    "$scheme://$1:8000/ipp/print/jetto" /dev/stdin 2>&1 <<'EOF' || true
{
OPERATION Print-Job
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR name requesting-user-name phone
ATTR name job-name $name
ATTR mimeMediaType document-format application/postscript
FILE $filename
STATUS successful-ok
STATUS server-error-busy REPEAT-MATCH
EXPECT job-id
}
{
OPERATION Get-Job-Attributes
DELAY "0,0.1"
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR integer job-id $job-id
ATTR name requesting-user-name phone
STATUS successful-ok
EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH REPEAT-LIMIT 600
DISPLAY job-state
}
EOF
  )
  state=$(echo "$out" | sed -n 's/^ *job-state (enum) = //p' | tail -n 1)
  echo "${state:-$(echo "$out" | grep -i -m 1 -E 'status-code|unable|fail')}"
}
# Makes a job as "phone" (it waits for its document) and says its id.
create_job() { # HOST
  case $1 in 127.0.0.1) scheme=ipp ;; *) scheme=ipps ;; esac
  ipptool -T 20 -t "$scheme://$1:8000/ipp/print/jetto" /dev/stdin 2>&1 <<'EOF' |
{
OPERATION Create-Job
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR name requesting-user-name phone
STATUS successful-ok
DISPLAY job-id
}
EOF
    sed -n 's/^ *job-id (integer) = //p'
}
printf '%%!PS\n/Helvetica findfont 20 scalefont setfont 72 720 moveto (access) show showpage\n' \
  >"$work/in/page.ps"

start_server 0
add_printer root
sleep 1
printer_id=1  # the first printer of a fresh server (it says 0 until a restart)

echo "# root's server, from the LAN ($lan)"
check "root's server: its TLS folder" "drwx------ root" "$(stat -c '%A %U' /etc/cups/ssl)"
check "LAN: printing" completed "$(print_page "$lan" lan-job)"
check "LAN: printing over plain IPP" completed "$(print_page "$lan" lan-plain-job ipp)"
check "LAN: the printer's status" successful-ok "$(operation "$lan" - Get-Printer-Attributes)"
check "LAN: the jobs" successful-ok "$(operation "$lan" - Get-Jobs)"
job=$(create_job "$lan")
check "LAN: Cancel-Job, by a stranger" client-error-not-authenticated \
  "$(requester=stranger operation "$lan" - Cancel-Job)"
check "LAN: Cancel-Job, by its owner" successful-ok "$(requester=phone operation "$lan" - Cancel-Job)"
check "LAN: the home page" 200 "$(page "$lan" - GET /)"
check "LAN: the printer's page" 200 "$(page "$lan" - GET /jetto/)"
check "LAN: a plain web page is sent to https" 301 \
  "$(curl -s -o /dev/null -w '%{http_code}' "http://$lan:8000/jetto/printing")"
check "LAN: the security page is gone" 404 "$(page "$lan" ravoadmin:admin-secret GET /security)"

# Each administration page and operation, without credentials, with a wrong
# password, as a user outside lpadmin, and as a member of lpadmin.
while IFS='|' read -r label kind what none wrong user admin; do
  case $kind in
    GET | POST) run() { page "$lan" "$1" "$kind" "$what"; } ;;
    IPP) run() { operation "$lan" "$1" "$what"; } ;;
  esac
  check "LAN: $label, no credentials" "$none" "$(run -)"
  check "LAN: $label, wrong password" "$wrong" "$(run ravoadmin:wrong)"
  check "LAN: $label, not in lpadmin" "$user" "$(run ravouser:user-secret)"
  # The add-printer page lists devices, and PAPPL aborts when it finds no
  # DNS-SD daemon, as here.
  [ "$admin" = - ] || check "LAN: $label, lpadmin member" "$admin" "$(run ravoadmin:admin-secret)"
done <<CASES
defaults page|GET|/jetto/printing|401|401|403|200
defaults form|POST|/jetto/printing|401|401|403|200
media page|GET|/jetto/media|401|401|403|200
media form without its session|POST|/jetto/media|401|401|403|400
configuration page|GET|/jetto/config|401|401|403|200
delete page|GET|/jetto/delete|401|401|403|200
jobs page|GET|/jetto/jobs|401|401|403|200
cancel-all page|GET|/jetto/cancelall|401|401|403|200
system configuration page|GET|/config|401|401|403|200
add-printer page|GET|/addprinter|401|401|403|-
logs page|GET|/logs|401|401|403|200
Pause-Printer|IPP|Pause-Printer|client-error-not-authenticated|client-error-not-authenticated|client-error-forbidden|successful-ok
Resume-Printer|IPP|Resume-Printer|client-error-not-authenticated|client-error-not-authenticated|client-error-forbidden|successful-ok
Disable-Printer|IPP|Disable-Printer|client-error-not-authenticated|client-error-not-authenticated|client-error-forbidden|successful-ok
Enable-Printer|IPP|Enable-Printer|client-error-not-authenticated|client-error-not-authenticated|client-error-forbidden|successful-ok
Set-Printer-Attributes|IPP|Set-Printer-Attributes|client-error-not-authenticated|client-error-not-authenticated|client-error-forbidden|successful-ok
Cancel-Jobs|IPP|Cancel-Jobs|client-error-not-authenticated|client-error-not-authenticated|client-error-forbidden|successful-ok
Set-System-Attributes|IPP|Set-System-Attributes|client-error-not-authenticated|client-error-not-authenticated|client-error-forbidden|successful-ok
CASES
while IFS='|' read -r action none wrong user admin; do
  check "LAN: the printer page's $action, no credentials" "$none" "$(printer_form "$lan" - "$action")"
  check "LAN: the printer page's $action, wrong password" "$wrong" \
    "$(printer_form "$lan" ravoadmin:wrong "$action")"
  check "LAN: the printer page's $action, not in lpadmin" "$user" \
    "$(printer_form "$lan" ravouser:user-secret "$action")"
  check "LAN: the printer page's $action, lpadmin member" "$admin" \
    "$(printer_form "$lan" ravoadmin:admin-secret "$action")"
done <<CASES
pause-printer|401|401|403|200
resume-printer|401|401|403|200
hold-new-jobs|401|401|403|200
release-held-new-jobs|401|401|403|200
CASES
for operation in Pause-Printer Resume-Printer; do
  check "LAN: $operation, lpadmin member in 302 groups" successful-ok \
    "$(operation "$lan" ravomany:many-secret "$operation")"
done
check "LAN: printing after the accepted changes" completed "$(print_page "$lan" lan-job-2)"

echo "# root's server, from loopback"
check "loopback: printing" completed "$(print_page 127.0.0.1 local-job)"
while IFS='|' read -r label kind what none user admin; do
  case $kind in
    GET) run() { page 127.0.0.1 "$1" GET "$what"; } ;;
    IPP) run() { operation 127.0.0.1 "$1" "$what"; } ;;
  esac
  check "loopback: $label, no credentials" "$none" "$(run -)"
  check "loopback: $label, not in lpadmin" "$user" "$(run ravouser:user-secret)"
  check "loopback: $label, lpadmin member" "$admin" "$(run ravoadmin:admin-secret)"
done <<CASES
defaults page|GET|/jetto/printing|401|403|200
Pause-Printer|IPP|Pause-Printer|client-error-not-authenticated|client-error-forbidden|successful-ok
Resume-Printer|IPP|Resume-Printer|client-error-not-authenticated|client-error-forbidden|successful-ok
CASES

# An administrator who holds another's job is named in the job's events by
# the name he authenticated with, not by the name his request gives.
job=$(create_job 127.0.0.1)
admin_uri=ipp://ravoadmin:admin-secret@127.0.0.1:8000/ipp/print/jetto
events=$(ipptool -T 20 -t -d job="$job" "$admin_uri" /dev/stdin 2>&1 <<'EOF' |
{
OPERATION Create-Printer-Subscriptions
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR name requesting-user-name watcher
GROUP subscription-attributes-tag
ATTR keyword notify-pull-method ippget
ATTR keyword notify-events job-state-changed
STATUS successful-ok
EXPECT notify-subscription-id
}
{
OPERATION Hold-Job
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR integer job-id $job
ATTR name requesting-user-name someone
STATUS successful-ok
}
{
OPERATION Get-Notifications
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR integer notify-subscription-ids $notify-subscription-id
ATTR name requesting-user-name watcher
STATUS successful-ok
DISPLAY notify-text
}
EOF
  sed -n "s/^ *notify-text ([^)]*) = \(.* by .*\)/\1/p" | tr '\n' ' ' | sed 's/ $//')
check "loopback: an administrator's hold of another's job, as its event" \
  "Job held by 'ravoadmin'." "$events"
check "loopback: Cancel-Job of that job, by its owner" successful-ok \
  "$(requester=phone operation 127.0.0.1 - Cancel-Job)"

check "loopback: Delete-Printer, no credentials" client-error-not-authenticated \
  "$(operation 127.0.0.1 - Delete-Printer)"
check "loopback: Delete-Printer, not in lpadmin" client-error-forbidden \
  "$(operation 127.0.0.1 ravouser:user-secret Delete-Printer)"
check "loopback: Shutdown-All-Printers, no credentials" client-error-not-authenticated \
  "$(operation 127.0.0.1 - Shutdown-All-Printers)"
check "loopback: Shutdown-All-Printers, not in lpadmin" client-error-forbidden \
  "$(operation 127.0.0.1 ravouser:user-secret Shutdown-All-Printers)"
check "server running after the refused shutdowns" yes "$(running "$server" && echo yes || echo no)"

# The local socket: root, and lpadmin for root's server; nobody else.
socket=/run/ravo-printer-app.sock
socket_page() { # USER
  as "$1" curl -s -o /dev/null -w '%{http_code}' --max-time 5 --unix-socket "$socket" \
    http://localhost/jetto/printing || true
}
check "local socket: its mode" "srwxrwx--- root lpadmin" "$(stat -c '%A %U %G' "$socket")"
check "local socket: root" 200 "$(socket_page root)"
check "local socket: lpadmin member" 200 "$(socket_page ravoadmin)"
check "local socket: other user" 000 "$(socket_page ravouser)"
check "local socket: nobody" 000 "$(socket_page nobody)"

echo "# root's server: the media page and the ready media, as an administrator over loopback"
admin=ravoadmin:admin-secret
media_url=http://127.0.0.1:8000/jetto/media
# The media page (ravo's once the server has replaced PAPPL's).
media_html() {
  curl -s --max-time 20 -u "$admin" "$media_url" || true
}
tries=0
until media_html | grep -q 'select name="main-roll"' || [ "$tries" -ge 100 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
html=$(media_html)
# Whether the select of SOURCE offers TEXT, exactly as an option.
offers() { # SOURCE TEXT
  if echo "$html" | grep "select name=\"$1\"" | grep -qF ">$2</option>"; then echo yes; else echo no; fi
}
while IFS='|' read -r source text expected; do
  check "media page: $source offers $text" "$expected" "$(offers "$source" "$text")"
done <<CASES
main-roll|Name Card (custom_name-card_55x89mm)|yes
auto|Name Card (custom_name-card_55x89mm)|no
auto|A3+ (Super A3) (custom_super-a3_329x483mm)|yes
main-roll|Photo Paper (custom_photo_113.6x164.4mm)|no
auto|Envelope #10 (na_number-10_4.125x9.5in)|yes
main-roll|Envelope #10 (na_number-10_4.125x9.5in)|no
auto|Envelope Chou 3 (custom_env-chou3_120x260mm)|yes
auto|Half Letter (na_invoice_5.5x8.5in)|yes
CASES

# The size names of the media-col-ready values of SOURCE, as Get-Printer-
# Attributes reports them.
ready_sizes() { # SOURCE
  ipptool -T 20 -t "ipp://127.0.0.1:8000/ipp/print/jetto" /dev/stdin 2>&1 <<'EOF' |
{
OPERATION Get-Printer-Attributes
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR keyword requested-attributes media-col-ready
STATUS successful-ok
DISPLAY media-col-ready
}
EOF
    grep -o "media-size-name=[^ ]* media-source=$1[ }]" | sed 's/^media-size-name=//; s/ .*//' |
    sort -u | tr '\n' ' ' | sed 's/ $//'
}
# Posts the media form with the page's session token and FIELDS, and says
# the HTTP status and whether the answer names the refusal.
media_form() { # FIELDS
  token=$(media_html | sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' | head -n 1)
  code=$(curl -s -o "$work/jobs/media.html" -w '%{http_code}' --max-time 20 -u "$admin" \
    -d "session=$token&$1" "$media_url" || true)
  if grep -q 'cannot be fed' "$work/jobs/media.html"; then echo "$code refused"; else echo "$code taken"; fi
}
while IFS='|' read -r label fields expected roll sheets; do
  check "media form: $label" "$expected" "$(media_form "$fields")"
  check "media form: $label: the roll holds" "$roll" "$(ready_sizes main-roll)"
  check "media form: $label: the sheet feeder holds" "$sheets" "$(ready_sizes auto)"
done <<CASES
Envelope #10 in the roll|main-roll=na_number-10_4.125x9.5in|400 refused|iso_a4_210x297mm|iso_a4_210x297mm
Name Card in the sheet feeder|auto=custom_name-card_55x89mm|400 refused|iso_a4_210x297mm|iso_a4_210x297mm
A3 borderless in the sheet feeder|auto=iso_a3_297x420mm+borderless|400 refused|iso_a4_210x297mm|iso_a4_210x297mm
Name Card borderless in the roll|main-roll=custom_name-card_55x89mm+borderless|200 taken|custom_name-card_55x89mm|iso_a4_210x297mm
Envelope #10 in the sheet feeder|auto=na_number-10_4.125x9.5in|200 taken|custom_name-card_55x89mm|na_number-10_4.125x9.5in
both at once, one refused|auto=iso_a4_210x297mm&main-roll=custom_photo_113.6x164.4mm|400 refused|custom_name-card_55x89mm|na_number-10_4.125x9.5in
CASES
check "media page: the roll's loaded size is chosen" yes \
  "$(media_html | grep 'select name="main-roll"' |
    grep -qF '<option value="custom_name-card_55x89mm borderless" selected>' && echo yes || echo no)"

# Set-Printer-Attributes with ready media: value N loads source N (auto,
# then main-roll) unless a media-col-ready value names its source.
set_ready() { # ATTRIBUTE-LINE
  cat >"$work/jobs/ready.test" <<EOF
{
OPERATION Set-Printer-Attributes
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri \$uri
GROUP printer-attributes-tag
$1
STATUS successful-ok
}
EOF
  out=$(ipptool -T 20 -t "ipp://$admin@127.0.0.1:8000/ipp/print/jetto" "$work/jobs/ready.test" \
    2>&1 || true)
  if echo "$out" | grep -q '\[PASS\]$'; then
    echo successful-ok
  else
    status=$(echo "$out" | sed -n 's/.*status-code = \([a-z-]*\).*/\1/p' | head -n 1)
    echo "${status:-$(echo "$out" | tail -n 1)}"
  fi
}
refused=client-error-attributes-or-values-not-supported
while IFS='|' read -r label attribute expected roll sheets; do
  check "Set-Printer-Attributes: $label" "$expected" "$(set_ready "$attribute")"
  check "Set-Printer-Attributes: $label: the roll holds" "$roll" "$(ready_sizes main-roll)"
  check "Set-Printer-Attributes: $label: the sheet feeder holds" "$sheets" "$(ready_sizes auto)"
done <<CASES
media-ready, Envelope #10 in the roll|ATTR keyword media-ready iso_a4_210x297mm,na_number-10_4.125x9.5in|$refused|custom_name-card_55x89mm|na_number-10_4.125x9.5in
media-col-ready, Envelope #10 in the roll|ATTR collection media-col-ready {MEMBER keyword media-size-name na_number-10_4.125x9.5in MEMBER keyword media-source main-roll}|$refused|custom_name-card_55x89mm|na_number-10_4.125x9.5in
media-col-ready, a size nobody knows|ATTR collection media-col-ready {MEMBER keyword media-size-name no-such-size MEMBER keyword media-source auto}|$refused|custom_name-card_55x89mm|na_number-10_4.125x9.5in
media-ready, Legal in the roll loaded borderless|ATTR keyword media-ready iso_a4_210x297mm,na_legal_8.5x14in|$refused|custom_name-card_55x89mm|na_number-10_4.125x9.5in
media-ready, A3+ and Postcard|ATTR keyword media-ready custom_super-a3_329x483mm,jpn_hagaki_100x148mm|successful-ok|jpn_hagaki_100x148mm|custom_super-a3_329x483mm
CASES
check "server running after the refused ready media" yes "$(running "$server" && echo yes || echo no)"

check "LAN: Delete-Printer, no credentials" client-error-not-authenticated "$(operation "$lan" - Delete-Printer)"
check "LAN: Delete-Printer, lpadmin member" successful-ok \
  "$(operation "$lan" ravoadmin:admin-secret Delete-Printer)"
check "LAN: the printer is gone" 404 "$(page "$lan" - GET /jetto/)"
check "loopback: Shutdown-All-Printers, lpadmin member" successful-ok \
  "$(operation 127.0.0.1 ravoadmin:admin-secret Shutdown-All-Printers)"
stop_server

# An ordinary user's server, with no PAM service: no administration over TCP
# from anywhere, printing as before; its own user keeps the local socket.
start_server 65534
add_printer nobody
sleep 1
echo "# nobody's server, with no auth service"
socket=$work/tmp/ravo-printer-app65534.sock
check "user's server: the socket's mode" "srwx------ nobody" "$(stat -c '%A %U' "$socket")"
check "user's server: printer added through the socket" 200 "$(page 127.0.0.1 - GET /jetto/)"
check "user's server: printing from the LAN" completed "$(print_page "$lan" user-lan-job)"
check "user's server: printing from loopback" completed "$(print_page 127.0.0.1 user-job)"
while IFS='|' read -r label host kind what expected; do
  case $kind in
    GET) outcome=$(page "$host" ravoadmin:admin-secret GET "$what") ;;
    IPP) outcome=$(operation "$host" ravoadmin:admin-secret "$what") ;;
  esac
  check "user's server: $label" "$expected" "$outcome"
done <<CASES
defaults page from the LAN|$lan|GET|/jetto/printing|403
defaults page from loopback|127.0.0.1|GET|/jetto/printing|403
Pause-Printer from the LAN|$lan|IPP|Pause-Printer|client-error-forbidden
Pause-Printer from loopback|127.0.0.1|IPP|Pause-Printer|client-error-forbidden
Shutdown-All-Printers from loopback|127.0.0.1|IPP|Shutdown-All-Printers|client-error-forbidden
CASES
check "user's server: its own user through the socket" 200 "$(socket_page nobody)"
check "user's server: another user through the socket" 000 "$(socket_page ravouser)"
stop_server

# Each server's log holds no error but the missing DNS-SD daemon: neither
# guard has anything to complain of in a setup that works.
for user in 0 65534; do
  check "server of user $user: errors logged" "" \
    "$(grep '^E ' "$work/log/server-$user.log" | grep -v 'DNS-SD' | cut -d' ' -f3- | tr '\n' ';')"
done

[ "$failed" = 0 ] || { grep -E '^[EW] |[Aa]uth|Refused' "$work"/log/server-*.log | tail -n 40
  tail -n 20 "$work/log/stderr"; }
finish
