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


def make_package(build, zelko):
    """Builds what the package holds (a no-op after the test run's own build)
    and the package itself, as scripts/package does; gives the .deb's path."""
    run("cmake", "--build", build, "--target", "zelko_package_files")
    run("cpack", "-G", "DEB", cwd=build)
    architecture = run("dpkg", "--print-architecture").strip()
    package = os.path.join(build, f"zelko_{version(zelko)}_{architecture}.deb")
    if not os.path.isfile(package):
        fail(f"cpack made no {package}: {os.listdir(build)}")
    return package


def field(package, name):
    return run("dpkg-deb", "--field", package, name).strip()


def relations(text):
    """The package names of a Depends-like field, alternatives included."""
    return [re.split(r"[\s(:]", choice.strip())[0] for relation in text.split(",") for choice in relation.split("|")
            if choice.strip()]
