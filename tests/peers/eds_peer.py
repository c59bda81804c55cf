"""The other program of the address-book tests: changes the default book of Evolution Data Server as any client would.

  eds_peer.py add VCARD...         adds the contacts in one call, prints their UIDs a line each
  eds_peer.py replace UID VCARD    stores VCARD (given its UID) in place of the contact
  eds_peer.py remove UID           removes the contact
  eds_peer.py add-many N GROUPS PHOTO_EVERY   adds N contacts with two numbers each in GROUPS groups in one call
  eds_peer.py set-self UID         names the own card in the settings
"""
import base64
import struct
import sys
import zlib

import gi

gi.require_version("EDataServer", "1.2")
gi.require_version("EBookContacts", "1.2")
gi.require_version("EBook", "1.2")
from gi.repository import EBook, EBookContacts, EDataServer, Gio  # noqa: E402

# 0xFFFFFFFF: do not wait for the backend to come online (a wait of n seconds always takes all n).
NO_WAIT = 0xFFFFFFFF


def client():
    registry = EDataServer.SourceRegistry.new_sync(None)
    return EBook.BookClient.connect_sync(registry.ref_default_address_book(), NO_WAIT, None)


def photo_png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\x00" + bytes([0x33, 0x66, 0xCC]) * size for _ in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    return base64.b64encode(png).decode()


def many(count, groups, photo_every):
    book = client()
    picture = photo_png(96)
    batch = []
    for i in range(count):
        card = ["BEGIN:VCARD", "VERSION:3.0", f"N:Last{i:06d};First{i}", f"FN:First{i} Last{i:06d}",
                f"TEL;TYPE=CELL:+49170{i:07d}", f"TEL;TYPE=WORK,VOICE:+4930{i:07d}",
                f"CATEGORIES:Group{i % groups:04d}"]
        if photo_every and i % photo_every == 0:
            card.append(f"PHOTO;ENCODING=b;TYPE=PNG:{picture}")
        card.append("END:VCARD")
        batch.append(EBookContacts.Contact.new_from_vcard("\r\n".join(card)))
        if len(batch) == 500:
            book.add_contacts_sync(batch, 0, None)
            batch = []
    if batch:
        book.add_contacts_sync(batch, 0, None)


def main():
    command = sys.argv[1]
    if command == "add":
        contacts = [EBookContacts.Contact.new_from_vcard(card) for card in sys.argv[2:]]
        ok, uids = client().add_contacts_sync(contacts, 0, None)
        print("\n".join(uids))
    elif command == "replace":
        client().modify_contact_sync(EBookContacts.Contact.new_from_vcard_with_uid(sys.argv[3], sys.argv[2]), 0, None)
    elif command == "remove":
        client().remove_contact_by_uid_sync(sys.argv[2], 0, None)
    elif command == "add-many":
        many(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    elif command == "set-self":
        Gio.Settings.new("org.gnome.evolution-data-server.addressbook").set_string("self-contact-uid", sys.argv[2])
        Gio.Settings.sync()
    else:
        sys.exit("unknown command " + command)


main()
