#!/usr/bin/env bash
# Builds the release preset and times one crash report mail with a 100 KiB SIP trace sent by the SMTP client to
# aiosmtpd on loopback, beside curl uploading a message of the same parts to the same server (farm-bench, pairs of
# runs, the ratio ours/curl). Needs python3-aiosmtpd and curl.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target report_mail_bench
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$port" -c aiosmtpd.handlers.Sink &
server=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
# A trace of SIP-like lines, 100 KiB.
/usr/bin/python3 - "$work/trace.txt" <<'PY'
import sys
line = "SIP/2.0 200 OK Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK776asdhds\n"
text = (line * (102400 // len(line) + 1))[:102400]
open(sys.argv[1], "w").write(text)
PY
{
  printf 'From: user@example.org\r\nSubject: CRASH (The call dropped and the program qui...)\r\nTo: crash@example.org\r\n'
  printf 'MIME-Version: 1.0\r\nContent-type: multipart/mixed; boundary=b0123456789\r\n\r\n--b0123456789\r\n'
  printf 'Content-type: text/plain; charset=US-ASCII\r\n\r\nProject: tvxcla\r\nThe call dropped and the program quit\r\n'
  printf '\r\n--b0123456789\r\nContent-type: text/plain\r\nContent-Disposition: attachment; filename=Tvx_Log.txt\r\n\r\n'
  printf 'Exception Type:  SIGSEGV\r\nBacktrace:\r\n#0 main\r\n'
  printf '\r\n--b0123456789\r\nContent-type: text/plain\r\nContent-Disposition: attachment; filename=Tvx_TraceLog.txt\r\n\r\n'
  sed 's/$/\r/' "$work/trace.txt"
  printf '\r\n--b0123456789--\r\n'
} >"$work/message.eml"
farm-bench -n 10 --timeout 200 \
  --vs "curl -s smtp://127.0.0.1:$port --mail-from user@example.org --mail-rcpt crash@example.org --upload-file $work/message.eml" \
  -- build/release/tools/bench/report_mail_bench "127.0.0.1:$port" "$work/trace.txt"
