# Prints the mails of a Maildir as JSON, oldest first, each read with Python's email module: its headers and, for
# every leaf part, its type, charset, transfer encoding, file name and decoded text.
import email.header
import json
import mailbox
import re
import sys


def delivery_order(key):
    # A name is "<seconds>.M<microseconds>P<pid>Q<count>.<host>", the count rising with each mail of the relay's
    # process; the microseconds are not zero-padded, so the names' text does not sort as time.
    match = re.match(r"(\d+)\.M\d+P\d+Q(\d+)", key)
    return (int(match.group(1)), int(match.group(2))) if match else (0, 0)


box = mailbox.Maildir(sys.argv[1], factory=None, create=False)
mails = []
for key in sorted(box.keys(), key=delivery_order):
    message = box.get_message(key)
    parts = []
    for part in message.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        parts.append({
            "type": part.get_content_type(),
            "charset": part.get_content_charset() or "",
            "encoding": part.get("Content-Transfer-Encoding", ""),
            "filename": part.get_filename() or "",
            "text": payload.decode("utf-8", "replace"),
        })
    mails.append({
        "subject": str(email.header.make_header(email.header.decode_header(message.get("Subject", "")))),
        "from": message.get("From", ""),
        "to": message.get("To", ""),
        "mail_from": message.get("X-MailFrom", ""),
        "multipart": message.is_multipart(),
        "defects": len(message.defects),
        "parts": parts,
    })
json.dump(mails, sys.stdout)
