#!/usr/bin/python3
"""The phone page in WebKitGTK for the browser tests: one WebView, driven by JSON lines.

stdin:  {"no": n, "git": url} | {"no": n, "js": expression} | {"no": n, "ekran": png path} | {"no": n, "kapat": true}
stdout: {"no": n, "deger": value} or {"no": n, "hata": text}, one line per command.
The microphone is WebKit's mock capture device; sound goes to whatever PULSE_SERVER names.
Run under an X server (xvfb-run).
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
gi.require_foreign("cairo")  # snapshots come back as cairo surfaces
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

GENISLIK, YUKSEKLIK = 390, 844


def yanit(no, **k):
    sys.stdout.write(json.dumps(dict(no=no, **k)) + "\n")
    sys.stdout.flush()


pencere = Gtk.Window()
pencere.set_default_size(GENISLIK, YUKSEKLIK)
gorunum = WebKit2.WebView()
ayar = gorunum.get_settings()
for ad, deger in (("enable-media-stream", True), ("enable-mock-capture-devices", True),
                  ("enable-webaudio", True), ("media-playback-requires-user-gesture", False)):
    ayar.set_property(ad, deger)
gorunum.connect("permission-request", lambda _g, istek: (istek.allow(), True)[1])
pencere.add(gorunum)
pencere.show_all()

bekleyen_yukleme = []


def yukleme_degisti(_g, olay):
    if olay == WebKit2.LoadEvent.FINISHED and bekleyen_yukleme:
        yanit(bekleyen_yukleme.pop(0), deger=True)


gorunum.connect("load-changed", yukleme_degisti)


def js(no, ifade):
    def bitti(g, sonuc):
        try:
            deger = g.evaluate_javascript_finish(sonuc)
            metin = deger.to_json(0) if deger is not None and not deger.is_undefined() else "null"
            yanit(no, deger=json.loads(metin or "null"))
        except GLib.Error as h:
            yanit(no, hata=h.message)
    gorunum.evaluate_javascript(ifade, -1, None, None, None, bitti)


def ekran(no, yol):
    def bitti(g, sonuc):
        try:
            g.get_snapshot_finish(sonuc).write_to_png(yol)
            yanit(no, deger=True)
        except GLib.Error as h:
            yanit(no, hata=h.message)
    gorunum.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None, bitti)


def satir_geldi(kanal, _kosul):
    satir = kanal.readline()
    if not satir:
        Gtk.main_quit()
        return False
    k = json.loads(satir)
    no = k.get("no")
    if "git" in k:
        bekleyen_yukleme.append(no)
        gorunum.load_uri(k["git"])
    elif "js" in k:
        js(no, k["js"])
    elif "ekran" in k:
        ekran(no, k["ekran"])
    elif "kapat" in k:
        yanit(no, deger=True)
        Gtk.main_quit()
        return False
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, satir_geldi)
Gtk.main()
