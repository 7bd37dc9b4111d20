#!/usr/bin/env python3
"""The packages and the files they install, checked by Debian's own tools and
against the programs: desktop-file-validate on the desktop entry,
appstreamcli on the AppStream data, lintian on every package (no error, and
every warning explained in the README), the control fields (version, and
dependencies worked out from the libraries plus the programs each runs, with
nothing of the build or the tests, and nothing of the desktop for the
server), each file in one package only, the server's systemd unit and system
user, and manual pages that say what --help says.
Usage: package_lint.py BUILD-FOLDER SOURCE-FOLDER PATH-TO-ZELKO PATH-TO-ZELKO-SERVER APPLICATION-ID"""
import gzip
import os
import shutil
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True
from package_support import PACKAGES, fail, field, make_packages, relations, run, version  # noqa: E402

BUILD, SOURCE, ZELKO, SERVER, APP_ID = sys.argv[1:6]
SHARE = os.path.join(BUILD, "share")
# Each package's relations that no library link shows: what its programs
# start or load at run time, the common package, and what makes the
# server's system user.
RUNTIME = {
    "zelko": {"zelko-common", "maim", "qt6-wayland"},
    "zelko-common": {"tesseract-ocr", "tesseract-ocr-heb", "tesseract-ocr-eng"},
    "zelko-server": {"zelko-common", "systemd", "systemd-standalone-sysusers", "systemd-sysusers"},
}
# Library packages dpkg-shlibdeps must have found for each package's programs.
LIBRARIES = {
    "zelko": {"libc6", "libqt6widgets6", "libcurl4", "libsecret-1-0"},
    "zelko-common": {"libc6", "libvips42", "libtesseract5"},
    "zelko-server": {"libc6", "libcurl4", "libhiredis0.14"},
}
# What the server must not pull in: the desktop's toolkit and display
# libraries, named in Debian's package names.
DESKTOP = re.compile(r"qt6|x11|xcb|wayland|xkbcommon|^libgl\d|^libegl|^libgtk|^libsecret", re.IGNORECASE)
SERVER_USER = "zelko-server"


def check_desktop_entry():
    entry = os.path.join(SHARE, "applications", APP_ID + ".desktop")
    result = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    if result.returncode != 0 or result.stdout.strip():
        fail(f"desktop-file-validate {entry}:\n{result.stdout}{result.stderr}")
    text = open(entry, encoding="utf-8").read()
    for line in ("GenericName=Screen Translator", f"Icon={APP_ID}",
                 "[Desktop Action translate-area]", "Name=Translate an area",
                 "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2"):
        if line + "\n" not in text:
            fail(f"the desktop entry has no line {line!r}")
    # KWin gives its restricted interfaces to the program whose path is the
    # first word of Exec=, so the program is named by its installed path.
    for pattern in (r"^Exec=/\S+/bin/zelko$", r"^Exec=/\S+/bin/zelko --snap$"):
        if not re.search(pattern, text, re.MULTILINE):
            fail(f"the desktop entry has no line matching {pattern!r}")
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
    print(f"lintian {os.path.basename(package)}:")
    print(result.stdout, end="")
    tags = [line.split(": ", 2) for line in result.stdout.splitlines() if re.match(r"^[EW]: ", line)]
    errors = [tag for tag in tags if tag[0] == "E"]
    if errors or result.returncode not in (0, 1) or "internal error" in result.stderr:
        fail(f"lintian errors on {package}: {errors} {result.stderr}")
    explained = readme_warnings()
    unexplained = {tag[2].split()[0] for tag in tags if tag[0] == "W"} - explained
    if unexplained:
        fail(f"lintian warnings on {package} the README does not explain: {sorted(unexplained)}")


def check_control(packages, current):
    installed = open(os.path.join(SOURCE, "scripts", "install-deps"), encoding="utf-8").read()
    listed = set(installed.split('packages="', 1)[1].split('"', 1)[0].split())
    for name, package in packages.items():
        if field(package, "Package") != name or field(package, "Version") != current:
            fail(f"{package} is {field(package, 'Package')} {field(package, 'Version')}, the program {current}")
        depends = relations(field(package, "Depends"))
        missing = (RUNTIME[name] | LIBRARIES[name]) - set(depends)
        if missing:
            fail(f"the Depends of {name} lack {sorted(missing)}: {depends}")
        # The packages are built together and each holds what the others
        # call by path, so they go together at one version only.
        if "zelko-common" in RUNTIME[name] and f"zelko-common (= {current})" not in field(package, "Depends"):
            fail(f"{name} does not depend on zelko-common at exactly {current}: {field(package, 'Depends')}")
        # Everything the set-up installs for building and testing, less what
        # the programs run, must stay out of the packages' relations.
        recommends = relations(field(package, "Recommends"))
        for relation in depends + recommends:
            if relation.endswith("-dev") or (relation in listed and
                                             relation not in RUNTIME[name] | {"xdg-desktop-portal"}):
                fail(f"{name} depends on {relation}, which only building or testing needs")
    desktop = [relation for relation in relations(field(packages["zelko-server"], "Depends")) if DESKTOP.search(relation)]
    if desktop:
        fail(f"the server package depends on the desktop's libraries {desktop}")
    if "xdg-desktop-portal" not in relations(field(packages["zelko"], "Recommends")):
        fail(f"zelko does not recommend xdg-desktop-portal: {field(packages['zelko'], 'Recommends')}")


def contents(package):
    """The paths a package installs, folders left out."""
    return {line.split(None, 5)[5].split(" -> ")[0].lstrip(".") for line in run("dpkg-deb", "-c", package).splitlines()
            if not line.startswith("d")}


def check_contents(packages):
    """Each file in one package only, the shared ones in the common package,
    where both programs find them from /usr/bin."""
    held = {name: contents(package) for name, package in packages.items()}
    for first in PACKAGES:
        for second in PACKAGES:
            if first < second and held[first] & held[second]:
                fail(f"{first} and {second} both hold {sorted(held[first] & held[second])}")
    architecture = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").strip()
    shared = {f"/usr/lib/{architecture}/zelko/libzelko-imaging.so", "/usr/libexec/zelko/zelko-ocr",
              "/usr/share/zelko/tessdata"}
    if not shared <= held["zelko-common"]:
        fail(f"zelko-common lacks {sorted(shared - held['zelko-common'])}: {sorted(held['zelko-common'])}")
    for name, paths in (("zelko", {"/usr/bin/zelko", f"/usr/lib/{architecture}/zelko/libzelko-app.so",
                                   "/usr/libexec/zelko/zelko-read",
                                   "/usr/libexec/zelko/zelko-keyring"}),
                        ("zelko-server", {"/usr/bin/zelko-server", "/lib/systemd/system/zelko-server.service",
                                          "/usr/lib/sysusers.d/zelko-server.conf",
                                          "/usr/share/man/man1/zelko-server.1.gz"})):
        if not paths <= held[name]:
            fail(f"{name} lacks {sorted(paths - held[name])}: {sorted(held[name])}")


def unit_values(text, key):
    return [line.split("=", 1)[1] for line in text.splitlines() if line.startswith(key + "=")]


def check_server_service(package):
    """The unit runs the installed program as the user the package makes,
    and the maintainer scripts make that user and hand the unit to systemd
    the way debhelper does."""
    tree = tempfile.mkdtemp(prefix="zelko-server-package-")
    try:
        run("dpkg-deb", "-R", package, tree)
        unit = open(os.path.join(tree, "lib", "systemd", "system", "zelko-server.service"), encoding="utf-8").read()
        sysusers = open(os.path.join(tree, "usr", "lib", "sysusers.d", "zelko-server.conf"), encoding="utf-8").read()
        postinst = open(os.path.join(tree, "DEBIAN", "postinst"), encoding="utf-8").read()
        postrm = open(os.path.join(tree, "DEBIAN", "postrm"), encoding="utf-8").read()
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    starts = unit_values(unit, "ExecStart")
    if len(starts) != 1 or starts[0].split()[0] != "/usr/bin/zelko-server":
        fail(f"the unit does not start /usr/bin/zelko-server: {starts}")
    if unit_values(unit, "User") != [SERVER_USER] or unit_values(unit, "Group") != [SERVER_USER] or \
            unit_values(unit, "DynamicUser"):
        fail(f"the unit does not run as the system user {SERVER_USER}:\n{unit}")
    users = [line.split() for line in sysusers.splitlines() if line.strip() and not line.startswith("#")]
    if [entry[:2] for entry in users] != [["u", SERVER_USER]]:
        fail(f"the sysusers.d file does not make the user {SERVER_USER}: {users}")
    if unit_values(unit, "LoadCredential") != ["openai-key:/etc/zelko/openai-key"] or \
            "--key-file ${CREDENTIALS_DIRECTORY}/openai-key" not in starts[0]:
        fail(f"the unit does not hand the server its key as a credential:\n{unit}")
    for step in ("systemd-sysusers ${DPKG_ROOT:+--root=\"$DPKG_ROOT\"} zelko-server.conf",
                 "deb-systemd-helper enable 'zelko-server.service'", "deb-systemd-invoke $_dh_action 'zelko-server.service'"):
        if step not in postinst:
            fail(f"the postinst lacks {step!r}")
    if postinst.index("systemd-sysusers") > postinst.index("deb-systemd-invoke"):
        fail("the postinst may start the unit before its user exists")
    if "deb-systemd-helper purge 'zelko-server.service'" not in postrm:
        fail("the postrm leaves the unit's links after a purge")


def normalised(text):
    return " ".join(text.split())


def check_manual(program, current):
    """The program's manual page is of this version and holds every line of
    its --help."""
    name = os.path.basename(program)
    manual = os.path.join(SHARE, "man", "man1", name + ".1.gz")
    with gzip.open(manual, "rt", encoding="utf-8") as file:
        if f'"{name} {current}"' not in file.read():
            fail(f"the manual page of {name} is not of version {current}")
    rendered = normalised(run("man", "-E", "ascii", "-l", manual,
                              env=dict(os.environ, MANWIDTH="1000", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8",
                                       MANPAGER="cat", PAGER="cat")))
    rendered = re.sub(r".\x08", "", rendered)
    for line in run(program, "--help").splitlines():
        if line.strip() and not line.lower().startswith("usage:") and normalised(line) not in rendered:
            fail(f"the manual page of {name} lacks the --help line {line!r}:\n{rendered}")


def main():
    current = version(ZELKO)
    if run(SERVER, "--version").strip() != f"zelko-server {current}":
        fail(f"zelko-server --version printed {run(SERVER, '--version')!r}, zelko is {current}")
    packages = make_packages(BUILD, ZELKO)
    check_desktop_entry()
    check_appstream(current)
    check_control(packages, current)
    check_contents(packages)
    check_server_service(packages["zelko-server"])
    check_manual(ZELKO, current)
    check_manual(SERVER, current)
    for package in packages.values():
        check_lintian(package)
    print("package checks passed")


main()
