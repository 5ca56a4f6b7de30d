#!/usr/bin/env python3
"""A StatusNotifierWatcher stand-in on the session bus (DBUS_SESSION_BUS_ADDRESS) for the tray
test: it takes org.kde.StatusNotifierWatcher, says a host is registered, keeps the item that
registers, and on commands read from stdin reads the item's menu over com.canonical.dbusmenu or
triggers an entry. One line out per event:

  ready                      the watcher's name is ours
  registered SERVICE PATH    an item registered
  layout JSON                answer to "layout": the top level's entries, [{id, label, type, enabled}],
                             each label as a host shows it (its mnemonic mark taken out)
  clicked ID                 answer to "click ID": the Event was sent
  error TEXT
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def shown_text(label):
    """What a host shows of a dbusmenu label: "_x" marks x as the mnemonic, "__" is one '_'."""
    shown = []
    i = 0
    while i < len(label):
        if label[i] == "_" and i + 1 < len(label):
            i += 1
        shown.append(label[i])
        i += 1
    return "".join(shown)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Either a bus name (the item at /StatusNotifierItem) or an object path of the sender.
        if service.startswith("/"):
            name, path = sender, service
        else:
            name, path = service, "/StatusNotifierItem"
        self.items.append((name, path))
        self.StatusNotifierItemRegistered(name + path)
        say("registered %s %s" % (name, path))

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(
                [n + p for n, p in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()

    # Written out: python3-dbus leaves properties out of what it generates, and Qt reads a
    # property only when the introspection names it.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s")
    def Introspect(self):
        return """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>"""

    def menu(self):
        name, path = self.items[-1]
        item = self.bus.get_object(name, path)
        menu_path = item.Get(ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
        return dbus.Interface(self.bus.get_object(name, menu_path), MENU)

    def command(self, line):
        words = line.split()
        if not words:
            return
        if not self.items:
            say("error no item registered")
            return
        try:
            if words[0] == "layout":
                _, (_, _, children) = self.menu().GetLayout(0, -1, dbus.Array([], signature="s"))
                entries = []
                for child in children:
                    ident, props, _ = child
                    entries.append({
                        "id": int(ident),
                        "label": shown_text(str(props.get("label", ""))),
                        "type": str(props.get("type", "standard")),
                        "enabled": bool(props.get("enabled", True)),
                    })
                say("layout " + json.dumps(entries))
            elif words[0] == "click":
                ident = int(words[1])
                # Not waited for: the program answers once the choice has run.
                self.menu().Event(dbus.Int32(ident), "clicked", dbus.Int32(0, variant_level=1),
                                  dbus.UInt32(0), reply_handler=lambda: None,
                                  error_handler=lambda e: say("error " + str(e)))
                say("clicked %d" % ident)
        except dbus.DBusException as error:
            say("error " + str(error))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    loop = GLib.MainLoop()

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        watcher.command(line)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    say("ready")
    loop.run()
    del name


if __name__ == "__main__":
    main()
