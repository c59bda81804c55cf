#!/usr/bin/python3
"""A recording stand-in of the program's dial-entry service on the session bus.

Takes the bus name (after --delay seconds), serves DialerEvent(av), AddressBookEvent(ay) and Show() on
/com/qelm/Tavrinolex, and appends one JSON line per event to the --record file: {"member", "items", "pid"}, each
item as {"<D-Bus type>": value}, bytes in hex. The first --unknown plug-in events are answered UnknownMethod, as
the program does before it installs its handlers (recorded as "refused"). Ends when the bus goes away.
"""
import argparse
import json
import os

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

parser = argparse.ArgumentParser()
parser.add_argument("--record", required=True)
parser.add_argument("--name", default="com.qelm.Tavrinolex")
parser.add_argument("--delay", type=float, default=0.0)
parser.add_argument("--unknown", type=int, default=0)
args = parser.parse_args()

INTERFACE = "com.qelm.Tavrinolex"


class UnknownMethod(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.UnknownMethod"


def describe(value):
    if isinstance(value, (dbus.ByteArray, bytes)):
        return {"ay": bytes(value).hex()}
    if isinstance(value, dbus.Array) and value.signature == "y":
        return {"ay": bytes(int(byte) for byte in value).hex()}
    if isinstance(value, dbus.Int16):
        return {"n": int(value)}
    if isinstance(value, dbus.String):
        return {"s": str(value)}
    return {"other": repr(value)}


def record(member, items):
    with open(args.record, "a") as out:
        out.write(json.dumps({"member": member, "items": items, "pid": os.getpid()}) + "\n")


class Service(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/com/qelm/Tavrinolex")
        self.refusals = args.unknown

    def refuse_while_uninstalled(self, member):
        if self.refusals > 0:
            self.refusals -= 1
            record("refused", [{"s": member}])
            raise UnknownMethod(member + " not handled")

    @dbus.service.method(INTERFACE, in_signature="av", byte_arrays=True)
    def DialerEvent(self, info):
        self.refuse_while_uninstalled("DialerEvent")
        record("DialerEvent", [describe(item) for item in info])

    @dbus.service.method(INTERFACE, in_signature="ay", byte_arrays=True)
    def AddressBookEvent(self, number):
        self.refuse_while_uninstalled("AddressBookEvent")
        record("AddressBookEvent", [describe(number)])

    @dbus.service.method(INTERFACE, in_signature="")
    def Show(self):
        record("Show", [])


def take_name(bus):
    bus.request_name(args.name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    record("ready", [{"s": args.name}])
    return False


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
session = dbus.SessionBus()
service = Service(session)
GLib.timeout_add(int(args.delay * 1000), take_name, session)
GLib.MainLoop().run()
