#!/usr/bin/env python3
"""The package and the files it installs, checked by Debian's own tools and
against the program: desktop-file-validate on the desktop entry, appstreamcli
on the AppStream data, lintian on the package (no error, and every warning
explained in the README), the control fields (version, and dependencies
worked out from the libraries plus the programs it runs, with nothing of the
build or the tests), and a manual page that says what --help says.
Usage: package_lint.py BUILD-FOLDER SOURCE-FOLDER PATH-TO-ZELKO APPLICATION-ID"""
import gzip
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True
from package_support import fail, field, make_package, relations, run, version  # noqa: E402

BUILD, SOURCE, ZELKO, APP_ID = sys.argv[1:5]
SHARE = os.path.join(BUILD, "share")
# What the program starts or loads at run time, which no library link shows.
RUNTIME = {"tesseract-ocr", "tesseract-ocr-heb", "tesseract-ocr-eng", "maim", "qt6-wayland"}


def check_desktop_entry():
    entry = os.path.join(SHARE, "applications", APP_ID + ".desktop")
    result = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    if result.returncode != 0 or result.stdout.strip():
        fail(f"desktop-file-validate {entry}:\n{result.stdout}{result.stderr}")
    text = open(entry, encoding="utf-8").read()
    for line in ("Exec=zelko", "GenericName=Screen Translator", f"Icon={APP_ID}",
                 "[Desktop Action translate-area]", "Name=Translate an area", "Exec=zelko --snap"):
        if line + "\n" not in text:
            fail(f"the desktop entry has no line {line!r}")
    if "--snap" not in run(ZELKO, "--help"):
        fail("the desktop action runs --snap, which --help does not list")


def check_appstream(current):
    metainfo = os.path.join(SHARE, "metainfo", APP_ID + ".metainfo.xml")
    run("appstreamcli", "validate", "--no-net", "--pedantic", metainfo)
    root = ElementTree.parse(metainfo).getroot()
    if root.findtext("id") != APP_ID or root.find("launchable").text != APP_ID + ".desktop":
        fail("the AppStream id or launchable is not the desktop entry's name")
    releases = [release.get("version") for release in root.iter("release")]
    if releases[:1] != [current]:
        fail(f"the AppStream releases are {releases}, the program is {current}")
    if root.findtext("provides/binary") != "zelko":
        fail("the AppStream data provides no binary zelko")
    # The screenshots it names are made by the build, at the path the site
    # publishes them under.
    for image in root.iter("image"):
        name = image.text.split("/screenshots/", 1)[1]
        path = os.path.join(BUILD, "screenshots", name)
        with open(path, "rb") as file:
            if file.read(8) != b"\x89PNG\r\n\x1a\n":
                fail(f"{path} is not a PNG")


def readme_warnings():
    """The lintian warnings the README explains, one table row each."""
    text = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    return set(re.findall(r"^\| `([a-z0-9-]+)` \|", text, re.MULTILINE))


def check_lintian(package):
    result = subprocess.run(["lintian", "--tag-display-limit", "0", "--display-level", ">=warning", package],
                            capture_output=True, text=True)
    print(result.stdout, end="")
    tags = [line.split(": ", 2) for line in result.stdout.splitlines() if re.match(r"^[EW]: ", line)]
    errors = [tag for tag in tags if tag[0] == "E"]
    if errors or result.returncode not in (0, 1) or "internal error" in result.stderr:
        fail(f"lintian errors: {errors} {result.stderr}")
    explained = readme_warnings()
    unexplained = {tag[2].split()[0] for tag in tags if tag[0] == "W"} - explained
    if unexplained:
        fail(f"lintian warnings the README does not explain: {sorted(unexplained)}")


def check_control(package, current):
    if field(package, "Package") != "zelko" or field(package, "Version") != current:
        fail(f"the package is {field(package, 'Package')} {field(package, 'Version')}, the program {current}")
    depends = relations(field(package, "Depends"))
    missing = RUNTIME - set(depends)
    if missing:
        fail(f"Depends lacks {sorted(missing)}: {depends}")
    # The libraries' packages come from dpkg-shlibdeps.
    for library in ("libc6", "libqt6widgets6", "libvips42", "libtesseract5", "libcurl4"):
        if library not in depends:
            fail(f"Depends lacks the library package {library}: {depends}")
    # Everything the set-up installs for building and testing, less what the
    # program runs, must stay out of the package's relations.
    installed = open(os.path.join(SOURCE, "scripts", "install-deps"), encoding="utf-8").read()
    listed = set(installed.split('packages="', 1)[1].split('"', 1)[0].split())
    recommends = relations(field(package, "Recommends"))
    for name in depends + recommends:
        if name.endswith("-dev") or (name in listed and name not in RUNTIME | {"xdg-desktop-portal"}):
            fail(f"the package depends on {name}, which only building or testing needs")
    if "xdg-desktop-portal" not in recommends:
        fail(f"Recommends lacks xdg-desktop-portal: {recommends}")


def normalised(text):
    return " ".join(text.split())


def check_manual(current):
    manual = os.path.join(SHARE, "man", "man1", "zelko.1.gz")
    with gzip.open(manual, "rt", encoding="utf-8") as file:
        if f'"zelko {current}"' not in file.read():
            fail(f"the manual page is not of version {current}")
    rendered = normalised(run("man", "-E", "ascii", "-l", manual,
                              env=dict(os.environ, MANWIDTH="1000", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8",
                                       MANPAGER="cat", PAGER="cat")))
    rendered = re.sub(r".\x08", "", rendered)
    for line in run(ZELKO, "--help").splitlines():
        if line.strip() and not line.startswith("Usage:") and normalised(line) not in rendered:
            fail(f"the manual page lacks the --help line {line!r}:\n{rendered}")


def main():
    current = version(ZELKO)
    package = make_package(BUILD, ZELKO)
    check_desktop_entry()
    check_appstream(current)
    check_control(package, current)
    check_manual(current)
    check_lintian(package)
    print("package checks passed")


main()
