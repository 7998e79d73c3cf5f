#!/usr/bin/env python3
"""The real program as a systemd user service runs it: the notify messages on a socket of our own
(ready once it listens, the watchdog from its loop, stopping at SIGTERM), and the console lines in
the journal's form when standard error is the journal's stream, the private log file unchanged.
Usage: servis_test.py PROGRAM"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

PROGRAM = sys.argv[1]
ZAMAN = re.compile(r"^\d\d:\d\d:\d\d ")


def ortam(veri, **ek):
    o = {"PATH": "/usr/bin:/bin", "HOME": veri, "OSTREVO_VERI_DIZIN": veri, "ZEVRIN_GEMINI_API_KEY": "k",
         "ZEVRIN_GEMINI_TABAN_URL": "http://127.0.0.1:9", "ZEVRIN_KIP": "sunucu", "ZEVRIN_WEB_PORT": "0"}
    o.update(ek)
    return o


def ayar_dosyasi(veri):
    # An unknown key makes the loader warn: a line of priority 4.
    os.makedirs(os.path.join(veri, "config"), exist_ok=True)
    with open(os.path.join(veri, "config", "ayarlar.json"), "w") as f:
        f.write('{"bilinmeyen_anahtar": 1}')


def akis(dosya):
    st = os.fstat(dosya.fileno())
    return f"{st.st_dev}:{st.st_ino}"


def al(soket, sure):
    soket.settimeout(sure)
    try:
        return soket.recv(4096).decode()
    except socket.timeout:
        return None


def hata(ileti):
    print("HATA:", ileti, file=sys.stderr)
    sys.exit(1)


def sunucu_bildirimleri(gecici):
    veri = os.path.join(gecici, "sunucu")
    os.makedirs(veri)
    ayar_dosyasi(veri)
    soket_yolu = os.path.join(gecici, "bildirim")
    soket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    soket.bind(soket_yolu)
    with open(os.path.join(gecici, "sunucu.err"), "w+") as err:
        surec = subprocess.Popen([PROGRAM, "--sunucu"], stdout=subprocess.DEVNULL, stderr=err,
                                 env=ortam(veri, NOTIFY_SOCKET=soket_yolu, WATCHDOG_USEC="200000",
                                           JOURNAL_STREAM=akis(err)))
        try:
            # The watchdog may beat before the server listens; the first other message is READY.
            ilk = al(soket, 60)
            while ilk == "WATCHDOG=1":
                ilk = al(soket, 60)
            m = re.fullmatch(r"READY=1\nSTATUS=Telefon sunucusu dinliyor \(port (\d+)\)", ilk or "")
            if not m:
                hata(f"ilk ileti READY değil: {ilk!r}")
            # Ready means listening: the port takes a connection at once.
            socket.create_connection(("127.0.0.1", int(m.group(1))), timeout=10).close()
            for _ in range(2):
                if al(soket, 10) != "WATCHDOG=1":
                    hata("bekçi iletisi gelmedi")
            surec.send_signal(signal.SIGTERM)
            iletiler = []
            son = time.monotonic() + 30
            while "STOPPING=1" not in iletiler and time.monotonic() < son:
                iletiler.append(al(soket, 1))
            if "STOPPING=1" not in iletiler:
                hata(f"SIGTERM'den sonra STOPPING gelmedi: {iletiler}")
            if surec.wait(timeout=60) != 0:
                hata(f"sunucu 0 ile bitmedi: {surec.returncode}")
        finally:
            if surec.poll() is None:
                surec.kill()
                surec.wait()
        err.seek(0)
        satirlar = [s for s in err.read().splitlines() if s]
    # Journal form: every line with a priority, none with a time of its own.
    if not any(s.startswith("<4>config") for s in satirlar):
        hata(f"uyarı <4> önekiyle yazılmadı: {satirlar}")
    if not any(s.startswith("<6>web.sunucu") and "Telefon sunucusu hazır" in s for s in satirlar):
        hata(f"bilgi satırı <6> önekiyle yazılmadı: {satirlar}")
    for s in satirlar:
        if not re.match(r"^<[0-7]>", s) or ZAMAN.search(s[3:]):
            hata(f"günlük biçiminde olmayan satır: {s!r}")
    # The log file keeps its own form.
    with open(os.path.join(veri, "logs", "ostrevo.log")) as f:
        dosya = f.read().splitlines()
    if not dosya or not all(ZAMAN.match(s) for s in dosya) or not any("Telefon sunucusu hazır" in s for s in dosya):
        hata(f"günlük dosyası değişmiş: {dosya[:3]}")


def baska_akista_eski_bicim(gecici):
    # JOURNAL_STREAM inherited from a parent whose stderr went elsewhere: the usual form.
    veri = os.path.join(gecici, "token")
    os.makedirs(veri)
    ayar_dosyasi(veri)
    with open(os.path.join(gecici, "baska"), "w") as baska:
        r = subprocess.run([PROGRAM, "--token"], capture_output=True, text=True, timeout=60,
                           env=ortam(veri, JOURNAL_STREAM=akis(baska)))
    if r.returncode != 0 or not re.match(r"^\d\d:\d\d:\d\d WARNING config", r.stderr):
        hata(f"eşleşmeyen JOURNAL_STREAM ile olağan biçim beklenirdi: {r.returncode} {r.stderr!r}")


with tempfile.TemporaryDirectory() as gecici:
    sunucu_bildirimleri(gecici)
    baska_akista_eski_bicim(gecici)
print("servis bildirimleri ve günlük biçimi tamam")
