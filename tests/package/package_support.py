"""What the package tests share: making the package from the build tree, and
reading its name, version and files."""
import os
import re
import subprocess
import sys


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def run(*command, **options):
    """Runs a command, failing the test with its output when it fails."""
    result = subprocess.run(command, capture_output=True, text=True, **options)
    if result.returncode != 0:
        fail(f"{' '.join(command)} ended with status {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


def version(zelko):
    """The version the program reports, which the package must carry too."""
    printed = run(zelko, "--version").strip()
    match = re.fullmatch(r"zelko (\S+)", printed)
    if not match:
        fail(f"--version printed {printed!r}")
    return match.group(1)


# The packages one build makes: the desktop program, the translation server,
# and what both of them run.
PACKAGES = ("zelko", "zelko-common", "zelko-server")


def make_packages(build, zelko):
    """Builds what the packages hold (a no-op after the test run's own build)
    and the packages themselves, as scripts/package does; gives each
    package's name with the path of its .deb."""
    run("cmake", "--build", build, "--target", "zelko_package_files")
    run("cpack", "-G", "DEB", cwd=build)
    architecture = run("dpkg", "--print-architecture").strip()
    packages = {name: os.path.join(os.path.abspath(build), f"{name}_{version(zelko)}_{architecture}.deb")
                for name in PACKAGES}
    missing = [path for path in packages.values() if not os.path.isfile(path)]
    if missing:
        fail(f"cpack made no {missing}: {os.listdir(build)}")
    return packages


def state(package):
    """The package's state as dpkg keeps it ("installed", "config-files",
    "not-installed"...); "not-installed" for a package dpkg never heard of."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    words = result.stdout.split()
    return words[-1] if result.returncode == 0 and words else "not-installed"


def installed(package):
    """Whether dpkg has the package installed. After a removal it may keep
    the package's record ("config-files") with none of its files: that is
    not installed."""
    return state(package) == "installed"


def known(package):
    """Whether dpkg keeps any record of the package: installed, or removed
    with its configuration (and maintainer scripts) left for a purge."""
    return state(package) != "not-installed"


def any_known():
    """The zelko packages dpkg keeps a record of, of any version or layout:
    another checkout's install test may be using them."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${Package}\n", "zelko*"], capture_output=True, text=True)
    return [name for name in result.stdout.split() if known(name)]


def left_files(files):
    """Of a removed package's files (its dpkg -L list), those still there.
    Folders, those the list holds paths under, may stay where other packages
    own them or put files in them (/lib among them, a link on a merged-/usr
    system)."""
    folders = {os.path.dirname(path) for path in files}
    return [path for path in files if path != "/." and os.path.lexists(path) and
            (path not in folders or
             (not os.listdir(path) and subprocess.run(["dpkg-query", "-S", path], capture_output=True).returncode))]


def field(package, name):
    return run("dpkg-deb", "--field", package, name).strip()


def relations(text):
    """The package names of a Depends-like field, alternatives included."""
    return [re.split(r"[\s(:]", choice.strip())[0] for relation in text.split(",") for choice in relation.split("|")
            if choice.strip()]


# apt-get as the install tests run it: waiting for another install's lock,
# asking nothing, and installing only what each package needs.
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "--no-install-recommends"]


def apt(*arguments):
    run(*APT, *arguments, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def skip_unless_free_to_install(what):
    """Ends the test as skipped (77) unless it runs as root on a machine with
    no zelko package: the install tests put real packages on the machine, and
    leave alone any that another checkout installed."""
    if os.geteuid() != 0:
        print(f"{what} installs system packages: it runs as root only")
        sys.exit(77)
    found = any_known()
    if found:
        print(f"zelko packages are installed already ({', '.join(found)}): they are left alone, and this test skipped")
        sys.exit(77)
