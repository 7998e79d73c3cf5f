#!/usr/bin/env python3
"""The Apple view of the portable sources, as a Mac's compiler would see them.

Writes a copy of app/ and tests/ in which every conditional on the platform macros below is
resolved the way it is on macOS, line numbers kept (a dropped line becomes empty), conditions on
anything else left as they are. Prints the files whose Apple view differs from the Linux one, and
reports the Linux-only calls and headers that remain in the Apple view: glibc and Debian declare
them all, so no compile on Linux catches them.

Usage: apple_gorunumu.py SOURCE_ROOT COPY_ROOT CHANGED_LIST [APPLE_SOURCES]
APPLE_SOURCES lists the sources the Apple build compiles (paths relative to the root); the search
then skips the others, which only Linux builds. Exit status 1 when a Linux-only call is found.
"""
import os
import re
import sys

# What a Mac defines, and what it does not: the system, the C library, and the Linux-only flags
# the code tests for by name.
TANIMLI = {"__APPLE__": 1, "__MACH__": 1, "F_SETNOSIGPIPE": 1, "POSIX_SPAWN_CLOEXEC_DEFAULT": 1, "SO_NOSIGPIPE": 1}
TANIMSIZ = {"__linux__", "__linux", "linux", "__gnu_linux__", "__GLIBC__", "__GLIBC_MINOR__", "SOCK_CLOEXEC",
            "SOCK_NONBLOCK", "MSG_NOSIGNAL", "O_PATH", "O_TMPFILE",
            "SAHTE_PENCERE"}  # the last one: the build defines it for the X11 tests on Linux only

# Calls and flags a Mac lacks (a compile there stops), and Linux's own file systems (a run there fails).
LINUX_CAGRILARI = re.compile(
    r"\b(pipe2|accept4|dup3|SOCK_CLOEXEC|SOCK_NONBLOCK|MSG_NOSIGNAL|MSG_MORE|epoll_\w+|eventfd|signalfd|"
    r"timerfd_\w+|inotify_\w+|gettid|prctl|O_PATH|O_TMPFILE|memfd_create|TCP_KEEPIDLE|SO_PEERCRED|ppoll|"
    r"CLOCK_BOOTTIME|sched_getaffinity|get_nprocs|sysinfo|getrandom|secure_getenv|program_invocation_name|"
    r"pthread_getattr_np|close_range|pidfd_\w+|sigtimedwait|getauxval|malloc_trim|posix_fallocate|"
    r"sendmmsg|recvmmsg|splice|vmsplice|fallocate|statx|renameat2|copy_file_range)\b")
LINUX_YOLLARI = re.compile(r"\"/(proc|sys)\b")
# Headers of the Linux desktop's libraries: installed here, so including them compiles, but a Mac
# has none of them.
LINUX_BASLIKLARI = re.compile(r"#\s*include\s*<(X11|gtk|gdk|glib|gio|libnotify|libayatana-appindicator[^/]*|alsa)/")

KAYNAK_UZANTILARI = (".cpp", ".h", ".mm", ".hpp")


class Bilinmiyor(Exception):
    pass


def yorumsuz(satir):
    return re.sub(r"/\*.*?\*/", " ", satir.split("//")[0])


def degerlendir(ifade):
    """True/False when the condition depends only on the macros above, None otherwise."""
    ifade = yorumsuz(ifade)
    ifade = re.sub(r"\bdefined\s*\(\s*(\w+)\s*\)|\bdefined\s+(\w+)",
                   lambda m: bilinen_tanim(m.group(1) or m.group(2)), ifade)
    parcalar = []
    for belirtec in re.findall(r"\w+|&&|\|\||==|!=|<=|>=|[!<>()]|\S", ifade):
        if belirtec == "&&":
            parcalar.append(" and ")
        elif belirtec == "||":
            parcalar.append(" or ")
        elif belirtec == "!":
            parcalar.append(" not ")
        elif re.fullmatch(r"\d+[uUlL]*", belirtec):
            parcalar.append(belirtec.rstrip("uUlL"))
        elif re.fullmatch(r"\w+", belirtec):
            if belirtec in TANIMLI:
                parcalar.append(str(TANIMLI[belirtec]))
            elif belirtec in TANIMSIZ:
                parcalar.append("0")
            else:
                return None
        elif belirtec in ("==", "!=", "<=", ">=", "<", ">", "(", ")"):
            parcalar.append(belirtec)
        else:
            return None
    try:
        return bool(eval("".join(parcalar), {"__builtins__": {}}))  # only digits, operators and not/and/or
    except SyntaxError:
        return None


def yeniden_yaz(yonerge, ifade):
    """A directive kept for the compiler, with the macros above replaced by their Mac values."""
    ifade = re.sub(r"\bdefined\s*\(\s*(\w+)\s*\)|\bdefined\s+(\w+)",
                   lambda m: m.group(0) if bilinen_tanim(m.group(1) or m.group(2)).startswith("__")
                   else bilinen_tanim(m.group(1) or m.group(2)), ifade)
    ifade = re.sub(r"\b\w+\b", lambda m: str(TANIMLI[m.group(0)]) if m.group(0) in TANIMLI else
                   "0" if m.group(0) in TANIMSIZ else m.group(0), ifade)
    return "#" + yonerge + " " + ifade.strip()


def bilinen_tanim(ad):
    if ad in TANIMLI:
        return "1"
    if ad in TANIMSIZ:
        return "0"
    return "__bilinmeyen_" + ad  # any other name leaves the whole condition unresolved


def coz(metin):
    """The Apple view of one file's text; same number of lines."""
    satirlar = metin.split("\n")
    cikti = []
    # Each open conditional: [parent shows lines, a branch was taken for sure, directive kept, shows lines]
    yigin = []

    def gosteriliyor():
        return all(c[3] for c in yigin)

    i = 0
    while i < len(satirlar):
        satir = satirlar[i]
        ek = 1
        yonerge = satir
        while yonerge.endswith("\\") and i + ek < len(satirlar):
            yonerge = yonerge[:-1] + " " + satirlar[i + ek]
            ek += 1
        m = re.match(r"\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)", yonerge)
        if not m:
            cikti.append(satir if gosteriliyor() else "")
            i += 1
            continue
        tur, ifade = m.group(1), m.group(2)
        ham = satirlar[i:i + ek]
        yaz = None
        if tur in ("if", "ifdef", "ifndef"):
            ust = gosteriliyor()
            if tur == "ifdef":
                ifade = "defined(" + yorumsuz(ifade).strip() + ")"
            elif tur == "ifndef":
                ifade = "!defined(" + yorumsuz(ifade).strip() + ")"
            deger = degerlendir(ifade) if ust else False
            if deger is None:
                yigin.append([ust, False, True, True])
                yaz = ham if tur != "if" else [yeniden_yaz("if", ifade)] + [""] * (ek - 1)
            else:
                yigin.append([ust, deger, False, deger])
        elif tur == "elif":
            c = yigin[-1]
            if not c[0] or c[1]:
                c[3] = False
            else:
                deger = degerlendir(ifade)
                if deger is None:
                    yaz = [yeniden_yaz("elif" if c[2] else "if", ifade)] + [""] * (ek - 1)
                    c[2], c[3] = True, True
                elif deger:
                    if c[2]:
                        yaz = ["#else"] + [""] * (ek - 1)
                    c[1], c[3] = True, True
                else:
                    c[3] = False
        elif tur == "else":
            c = yigin[-1]
            if not c[0] or c[1]:
                c[3] = False
            else:
                c[3] = True
                if c[2]:
                    yaz = ham
        else:  # endif
            c = yigin.pop()
            if c[2]:
                yaz = ham
        cikti.extend(yaz if yaz is not None else [""] * ek)
        i += ek
    return "\n".join(cikti)


def main():
    kok, kopya, liste = sys.argv[1:4]
    apple_kaynaklari = None
    if len(sys.argv) > 4:
        with open(sys.argv[4], encoding="utf-8") as f:
            apple_kaynaklari = set(f.read().split())
    degisenler = []
    bulunan = []
    for klasor in ("app", "tests"):
        for yer, dizinler, dosyalar in os.walk(os.path.join(kok, klasor)):
            # linux/ and the Linux desktop module: built on Linux only; node_modules: the browser
            # test's packages
            dizinler[:] = [d for d in dizinler if d not in ("linux", "masaustu_modulu", "node_modules")]
            for ad in dosyalar:
                kaynak = os.path.join(yer, ad)
                goreli = os.path.relpath(kaynak, kok)
                hedef = os.path.join(kopya, goreli)
                os.makedirs(os.path.dirname(hedef), exist_ok=True)
                if not ad.endswith(KAYNAK_UZANTILARI):
                    continue
                with open(kaynak, encoding="utf-8") as f:
                    metin = f.read()
                gorunum = coz(metin)
                with open(hedef, "w", encoding="utf-8") as f:
                    f.write(gorunum)
                if gorunum != metin:
                    degisenler.append(goreli)
                yorumsuz_metin = re.sub(r'"(?:\\.|[^"\\\n])*"|//[^\n]*|/\*.*?\*/',
                                        lambda m: m.group(0) if m.group(0).startswith('"') else
                                        "\n" * m.group(0).count("\n"), gorunum, flags=re.S)
                if apple_kaynaklari is not None and not ad.endswith((".h", ".hpp")) and goreli not in apple_kaynaklari:
                    continue
                # Tests that read /proc are Linux's own checks; only what stops their build counts.
                yollar_da = klasor == "app"
                for no, s in enumerate(yorumsuz_metin.split("\n"), 1):
                    if (LINUX_CAGRILARI.search(s) or LINUX_BASLIKLARI.search(s) or
                            (yollar_da and LINUX_YOLLARI.search(s))):
                        bulunan.append(f"{goreli}:{no}: {s.strip()}")
    with open(liste, "w", encoding="utf-8") as f:
        f.write("".join(d + "\n" for d in sorted(degisenler, key=lambda d: d.encode())))  # as LC_ALL=C sort
    for b in bulunan:
        print("Linux'a özgü çağrı Apple derlemesinde:", b)
    return 1 if bulunan else 0


if __name__ == "__main__":
    sys.exit(main())
