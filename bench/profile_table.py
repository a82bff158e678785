#!/usr/bin/env python3
"""Tables for bench/profile.sh from its callgrind files (NAME.PID.cg) and
LD_DEBUG=statistics files (NAME.ld.PID): instructions by library and by phase,
lock and read each beside its floor (floor_qt + curl).

Usage: profile_table.py DIR
"""
import collections
import glob
import os
import re
import sys

# Libraries, by the first pattern their path matches.
GROUPS = [
    ("dynamic loader (ld.so)", r"/ld-linux"),
    ("Qt Core", r"libQt6Core"),
    ("Qt Gui", r"libQt6(Gui|DBus)"),
    ("Qt Widgets", r"libQt6Widgets"),
    ("Qt platform plugin", r"/platforms/"),
    ("fontconfig, FreeType, HarfBuzz, expat, png, zlib", r"lib(fontconfig|freetype|harfbuzz|expat|png|z|bz2|brotli|graphite2|glib|pcre2)\b"),
    ("ICU", r"libicu"),
    ("libcurl", r"libcurl"),
    ("OpenSSL (libssl, libcrypto)", r"lib(ssl|crypto)\."),
    ("libcurl's other libraries", r"lib(nghttp2|idn2|rtmp|ssh2|psl|gssapi|krb5|k5crypto|ldap|lber|zstd|gnutls|nettle|hogweed|gmp|p11|unistring|tasn1|sasl2|brotli)"),
    ("libc, libm", r"/lib(c|m)\.so"),
    ("libstdc++, libgcc", r"lib(stdc\+\+|gcc_s)"),
    ("keydesk's own code", r"/bin/(lock|read|floor_qt)$|/sim-lib/"),
    ("curl's own code", r"/bin/curl$"),
]

# Phases: the inclusive cost of the functions (name prefixes) that do them.
PHASES = [
    ("library initialisers (_dl_init)", ["_dl_init"]),
    ("hotel.ini", ["kd::IniSettings::", "kd::profile::"]),
    ("the site file", ["kd::site::"]),
    ("QApplication", ["QApplication::QApplication("]),
    ("  of which the platform plugin", ["QGuiApplicationPrivate::createPlatformIntegration("]),
    ("Qt translations", ["kd::ui::useChineseQtTexts(", "QTranslator::load("]),
    ("window icon", ["kd::ui::appIcon("]),
    ("the window built", ["kd::lock::LockWindow::LockWindow(", "kd::read::ReadWindow::ReadWindow(",
                          "PaintOnceLabel::PaintOnceLabel(", "QLabel::QLabel("]),
    ("fonts: fontconfig's set-up (FcInit, FcConfig)", ["FcInit", "FcInitLoadConfigAndFonts", "FcConfigEnsure",
                                                        "FcConfigGetCurrent", "FcInitLoadOwnConfigAndFonts"]),
    ("fonts: Qt's font database filled", ["QFontconfigDatabase::populateFontDatabase("]),
    ("fonts: lookups (QFontDatabase::findFont)", ["QFontDatabasePrivate::findFont("]),
    ("fonts: fallbacks (fallbacksForFamily)", ["QFontconfigDatabase::fallbacksForFamily(", "QFontDatabasePrivate::fallbacksForFamily("]),
    ("paint (QWidgetRepaintManager)", ["QWidgetRepaintManager::sync(", "QWidgetRepaintManager::paintAndFlush("]),
    ("ICU: converter opened (ucnv_open)", ["ucnv_open"]),
    ("GBK conversions (kd::text)", ["kd::text::toGbk(", "kd::text::fromGbk("]),
    ("libcurl + OpenSSL initialised (curl_global_init)", ["curl_global_init"]),
    ("  of which OPENSSL_init_ssl", ["OPENSSL_init_ssl"]),
    ("TLS context + CA file (SSL_CTX_new, verify locations)", ["SSL_CTX_new", "SSL_CTX_load_verify", "X509_STORE_load_file",
                                                              "X509_STORE_load_locations", "X509_load_cert_crl_file"]),
    ("TLS handshake (SSL_connect, SSL_do_handshake)", ["SSL_connect", "SSL_do_handshake"]),
    ("curl_easy_perform (the whole exchange)", ["curl_easy_perform"]),
    ("journal", ["kd::ui::DeskJournal::", "kd::journal::Journal::"]),
    ("report queue", ["kd::pms::ReportQueue::"]),
    ("encoder host started (HostCaller::start)", ["kd::enc::HostCaller::start("]),
    ("exit (atexit, destructors)", ["exit"]),
]

COST_LINE = re.compile(r"^[0-9+\-*]")
NAME = re.compile(r"^\((\d+)\)(?: (.*))?$")


def parse(path):
    """Self cost per (object, function) and the calls' inclusive costs."""
    obs, fns = {}, {}
    self_cost = collections.Counter()
    calls = collections.Counter()      # (caller key, callee name) -> inclusive
    ob = fn = None
    cfn = None
    pending_call = False
    total = 0

    def name(table, value):
        m = NAME.match(value)
        if not m:
            return value
        if m.group(2) is not None:
            table[m.group(1)] = m.group(2)
        return table.get(m.group(1), "?")

    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            if COST_LINE.match(line):
                parts = line.split()
                ir = int(parts[-1]) if len(parts) > 1 else 0
                if pending_call:
                    calls[((ob, fn), cfn)] += ir
                    pending_call = False
                else:
                    self_cost[(ob, fn)] += ir
                continue
            if line.startswith(("summary:", "totals:")):
                total = int(line.split()[1])
                continue
            key, _, value = line.partition("=")
            if key == "ob":
                ob = name(obs, value)
            elif key == "fn":
                fn = name(fns, value)
            elif key == "cob":
                name(obs, value)
            elif key == "cfn":
                cfn = name(fns, value)
            elif key == "calls":
                pending_call = True
    return self_cost, calls, total


def group_of(obj):
    for label, pattern in GROUPS:
        if re.search(pattern, obj or ""):
            return label
    return "other"


def matches(fn, prefixes):
    return any(fn == p or fn.startswith(p) for p in prefixes)


def program(out, name):
    files = sorted(glob.glob(os.path.join(out, f"{name}.*.cg")))
    by_group = collections.Counter()
    phases = collections.Counter()
    total = 0
    for path in files:
        self_cost, calls, t = parse(path)
        total += t
        for (ob, fn), ir in self_cost.items():
            by_group[group_of(ob)] += ir
        for label, prefixes in PHASES:
            s = 0
            for (ob, fn), ir in self_cost.items():
                if matches(fn, prefixes):
                    s += ir
            for ((ob, fn), callee), ir in calls.items():
                if matches(fn, prefixes) and not matches(callee, prefixes):
                    s += ir
            phases[label] = s
    return by_group, phases, total


def loader_stats(out, name):
    cycles = relocs = 0
    for path in glob.glob(os.path.join(out, f"{name}.ld.*")):
        with open(path, errors="replace") as f:
            for line in f:
                m = re.search(r"total startup time in dynamic loader:\s*(\d+)", line)
                if m:
                    cycles += int(m.group(1))
                m = re.search(r"number of relocations:\s*(\d+)", line)
                if m:
                    relocs += int(m.group(1))
    return cycles, relocs


def mi(n):
    return f"{n / 1e6:.1f}"


def main():
    out = sys.argv[1]
    names = ["lock", "floor_qt", "curl_get", "read", "curl_post"]
    data = {n: program(out, n) for n in names}
    cols = [("lock", ["lock"]), ("lock floor", ["floor_qt", "curl_get"]),
            ("read", ["read"]), ("read floor", ["floor_qt", "curl_post"])]

    def col(parts, pick):
        return sum(pick(data[p]) for p in parts)

    print("Instructions (millions) by library, self cost; floor = floor_qt + curl:\n")
    print("| library | " + " | ".join(c for c, _ in cols) + " |")
    print("|---|" + "---|" * len(cols))
    labels = [g for g, _ in GROUPS] + ["other"]
    for g in labels:
        vals = [col(parts, lambda d: d[0][g]) for _, parts in cols]
        if any(v >= 50_000 for v in vals):
            print(f"| {g} | " + " | ".join(mi(v) for v in vals) + " |")
    print("| **total** | " + " | ".join(f"**{mi(col(parts, lambda d: d[2]))}**" for _, parts in cols) + " |")

    print("\nInstructions (millions) by phase, inclusive (a phase may hold another):\n")
    print("| phase | " + " | ".join(c for c, _ in cols) + " |")
    print("|---|" + "---|" * len(cols))
    for label, _ in PHASES:
        vals = [col(parts, lambda d: d[1][label]) for _, parts in cols]
        if any(v >= 50_000 for v in vals):
            print(f"| {label} | " + " | ".join(mi(v) if v else "-" for v in vals) + " |")

    print("\nDynamic loader (LD_DEBUG=statistics, all processes of the run):\n")
    print("| program | start-up cycles in ld.so | relocations |")
    print("|---|---|---|")
    for n in names:
        c, r = loader_stats(out, n)
        print(f"| {n} | {c:,} | {r:,} |")


if __name__ == "__main__":
    main()
