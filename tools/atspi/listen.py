#!/usr/bin/env python3
"""Prints what a screen reader is told by the desktop program over AT-SPI: focus, name changes,
alerts and text shown in announcing labels. One line each: EVENT ROLE "NAME" "DESCRIPTION"."""
import sys

import pyatspi


def describe(event):
    source = event.source
    try:
        role = source.getRoleName()
        name = source.name or ""
        description = source.description or ""
    except Exception:  # the object went meanwhile
        return None
    return '%s %s "%s" "%s"' % (event.type, role, name, description)


def on_event(event):
    if event.type.startswith("object:state-changed:focused") and not event.detail1:
        return
    line = describe(event)
    if line is not None:
        print(line, flush=True)


pyatspi.Registry.registerEventListener(
    on_event, "object:state-changed:focused", "object:property-change:accessible-name",
    "object:announcement", "window:activate", "object:state-changed:showing")
print("listening", flush=True)
pyatspi.Registry.start()
