#!/usr/bin/env python3
"""Checks the bundle's Info.plist: it parses, and carries what macOS needs to start the program as
a menu-bar agent and to ask for each permission without ending it.

Usage: plist_denetle.py INFO_PLIST MIN_MACOS
"""
import plistlib
import re
import sys

KULLANIM_METINLERI = ["NSMicrophoneUsageDescription", "NSSpeechRecognitionUsageDescription",
                      "NSAppleEventsUsageDescription", "NSCalendarsUsageDescription",
                      "NSCalendarsFullAccessUsageDescription", "NSRemindersUsageDescription",
                      "NSRemindersFullAccessUsageDescription"]


def sorunlar(d, en_eski):
    s = []
    for anahtar in ["CFBundleIdentifier", "CFBundleExecutable", "CFBundlePackageType", "CFBundleVersion",
                    "CFBundleShortVersionString", "LSMinimumSystemVersion"] + KULLANIM_METINLERI:
        if not isinstance(d.get(anahtar), str) or not d[anahtar].strip():
            s.append(f"{anahtar} yok ya da boş")
    if d.get("CFBundleExecutable") != "ostrevo":
        s.append("CFBundleExecutable programın adı değil")
    if d.get("CFBundlePackageType") != "APPL":
        s.append("CFBundlePackageType APPL değil")
    for anahtar in ["CFBundleVersion", "CFBundleShortVersionString"]:
        if not re.fullmatch(r"\d+(\.\d+){0,2}", str(d.get(anahtar, ""))):
            s.append(f"{anahtar} bir ile üç arası noktayla ayrılmış tamsayı değil: {d.get(anahtar)!r}")
    if d.get("LSMinimumSystemVersion") != en_eski:
        s.append(f"LSMinimumSystemVersion {d.get('LSMinimumSystemVersion')!r}, derlemenin hedefi {en_eski!r}")
    if d.get("LSUIElement") is not True:
        s.append("LSUIElement <true/> değil (Dock simgesi çıkar)")
    return s


def main():
    with open(sys.argv[1], "rb") as f:
        d = plistlib.load(f)
    bulunan = sorunlar(d, sys.argv[2])
    for s in bulunan:
        print("Info.plist:", s)
    if not bulunan:
        print(f"Info.plist: tamam (CFBundleVersion {d['CFBundleVersion']})")
    return 1 if bulunan else 0


if __name__ == "__main__":
    sys.exit(main())
