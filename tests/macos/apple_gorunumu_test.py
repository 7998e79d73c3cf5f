#!/usr/bin/env python3
"""The Apple view is what the whole macOS check stands on: a wrong one hides code from it."""
import unittest

from apple_gorunumu import coz


class AppleGorunumu(unittest.TestCase):
    def test_kosullar(self):
        durumlar = [
            ("Apple dalı kalır, Linux dalı gider",
             "#if defined(__APPLE__)\nmac\n#else\nlinux\n#endif", "\nmac\n\n\n"),
            ("ifndef ve elif zinciri",
             "#ifndef __APPLE__\nx\n#elif defined(__linux__)\ny\n#else\nz\n#endif", "\n\n\n\n\nz\n"),
            ("Mac'te olmayan bayrak",
             "#if defined(SOCK_CLOEXEC)\na\n#else\nb\n#endif", "\n\n\nb\n"),
            ("glibc sürüm sınaması",
             "#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))\ng\n#endif",
             "\n\n"),
            ("bilinmeyen koşul olduğu gibi, içindeki bilinenler Mac değerleriyle",
             "#if !defined(__linux__) && X > 2 // not\nx\n#elif __APPLE__\nm\n#endif",
             "#if !0 && X > 2 // not\nx\n#else\nm\n#endif"),
            ("bilinmeyenin içinde çözülen koşul",
             "#ifdef BAR\n#if defined(__APPLE__)\nm\n#else\nl\n#endif\n#endif", "#ifdef BAR\n\nm\n\n\n\n#endif"),
            ("gidecek dalın içindeki her şey gider",
             "#if defined(__linux__)\n#ifdef BAR\nb\n#endif\n#else\nm\n#endif", "\n\n\n\n\nm\n"),
            ("satır devamı", "#if defined(__APPLE__) && \\\n  !defined(__linux__)\nm\n#endif", "\n\nm\n"),
        ]
        for ad, girdi, beklenen in durumlar:
            with self.subTest(ad):
                cikti = coz(girdi)
                self.assertEqual(cikti, beklenen)
                self.assertEqual(cikti.count("\n"), girdi.count("\n"))


if __name__ == "__main__":
    unittest.main()
