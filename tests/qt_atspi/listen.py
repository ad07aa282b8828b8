#!/usr/bin/python3
"""Hears what a screen reader would hear from one program over the AT-SPI bus.

    listen.py PID
    listen.py --screen-reader-on

Listens to every object: and window: event, as Orca does, and counts those whose source belongs
to the process PID by the source's name, role and event type. Talks on standard input and output,
one line each way:
  out "listening"          the listeners are registered with the registry;
  out "heard"              the first event from the program came;
  in  "read NAME"          read the text and caret of the program's object NAME through its Text
                           interface, take the events that came before the answer, and print
  out {json}               {"text": ..., "caret": ..., "events": [[name, role, type, count], ...]}
                           with the events counted since the last read.
It exits when its standard input ends.
The answer to the text read comes over the same connection as the program's earlier events, so
every event sent before the program answered is counted.

With --screen-reader-on it announces a screen reader on the session bus, as Orca does, checks
that the accessibility registry answers, and exits 0; otherwise it says why and exits 1.
"""
import json
import sys

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, Gio, GLib
except (ImportError, ValueError) as error:
    sys.exit(f"no AT-SPI for Python (packages python3-gi, gir1.2-atspi-2.0): {error}")


def screen_reader_on():
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        for name in ("IsEnabled", "ScreenReaderEnabled"):
            bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                          GLib.Variant("(ssv)", ("org.a11y.Status", name, GLib.Variant("b", True))),
                          None, Gio.DBusCallFlags.NONE, 20000, None)
        reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                              "Get", GLib.Variant("(ss)", ("org.a11y.Status", "ScreenReaderEnabled")),
                              None, Gio.DBusCallFlags.NONE, 20000, None)
        if not reply.unpack()[0]:
            sys.exit("the accessibility bus keeps the screen reader off")
    except GLib.Error as error:
        sys.exit(f"the accessibility bus (at-spi2-core) did not start: {error.message}")
    Atspi.init()
    desktop = Atspi.get_desktop(0)
    try:
        desktop.get_child_count()
        desktop.get_name()
    except GLib.Error as error:
        sys.exit(f"the accessibility registry does not answer: {error.message}")
    sys.exit(0)


if sys.argv[1:] == ["--screen-reader-on"]:
    screen_reader_on()
pid = int(sys.argv[1])
counts = {}
heard = False
loop = GLib.MainLoop()


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def describe(accessible):
    try:
        return accessible.get_name(), accessible.get_role_name()
    except GLib.Error:
        return "?", "?"  # gone before we asked


def on_event(event):
    global heard
    source = event.source
    try:
        if source is None or source.get_process_id() != pid:
            return
    except GLib.Error:
        return
    name, role = describe(source)
    key = (name, role, event.type)
    counts[key] = counts.get(key, 0) + 1
    if not heard:
        heard = True
        say("heard")


def find(accessible, name, depth=0):
    if depth > 30:
        return None
    try:
        if accessible.get_name() == name:
            return accessible
        for i in range(accessible.get_child_count()):
            child = accessible.get_child_at_index(i)
            found = child and find(child, name, depth + 1)
            if found:
                return found
    except GLib.Error:
        pass
    return None


def program_object(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return find(app, name)
        except GLib.Error:
            continue
    return None


def read(name):
    target = program_object(name)
    text = caret = None
    if target is not None:
        reader = target.get_text_iface()
        if reader is not None:
            text = reader.get_text(0, reader.get_character_count())
            caret = reader.get_caret_offset()
    # The events queued before the answer are all the program sent until then.
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)
    events = sorted([k[0], k[1], k[2], v] for k, v in counts.items())
    counts.clear()
    say(json.dumps({"text": text, "caret": caret, "events": events}, ensure_ascii=False))


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:  # the test went away
        loop.quit()
        return False
    command, _, argument = line.rstrip("\n").partition(" ")
    if command == "read":
        read(argument)
    return True


Atspi.init()
listener = Atspi.EventListener.new(on_event)
for kind in ("object:", "window:"):
    if not listener.register(kind):
        sys.exit("cannot listen to " + kind)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
say("listening")
loop.run()
