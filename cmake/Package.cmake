# The Debian packages, made by CPack's DEB generator from the install rules'
# components: "zelko" holds the desktop program. scripts/package runs it.
set(CPACK_GENERATOR DEB)
# CPack installs from the build tree; without this its install step would
# first build every target, tests and benchmarks included, where the package
# needs only the few that zelko_package_files names.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME zelko)
set(CPACK_PACKAGE_VENDOR "The Zelko developers")
set(CPACK_PACKAGE_VERSION "${ZELKO_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ZELKO_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL zelko)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELKO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZELKO_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# dpkg-shlibdeps names the libraries' packages; the control file's fields are
# worked out by dpkg's own tools, as a Debian build would.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_ZELKO_PACKAGE_NAME zelko)
set(CPACK_DEBIAN_ZELKO_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_ZELKO_PACKAGE_SECTION utils)
# Besides its libraries, the program starts other programs and reads their
# data: the Tesseract engine with the Hebrew and English language data for
# the free reader, maim for the X11 snaps of --region and --shot, and Qt's
# Wayland platform, which it picks itself in a Wayland session (Qt loads it
# at run time, so no library link shows it). The portal is only asked for in
# a Wayland session, and the desktop brings its own.
set(CPACK_DEBIAN_ZELKO_PACKAGE_DEPENDS "tesseract-ocr, tesseract-ocr-heb, tesseract-ocr-eng, maim, qt6-wayland")
set(CPACK_DEBIAN_ZELKO_PACKAGE_RECOMMENDS "xdg-desktop-portal")
set(CPACK_COMPONENT_ZELKO_DESCRIPTION "translate Hebrew on the screen into English
Zelko lives in the system tray and translates Hebrew on the screen into
English. Press Control+Super+T, drag a box over any text, and a popup opens
right over that box with the English. A chat comes back as one bubble per
message; any other text as one block per paragraph.
.
Snaps are read by a vision model on the user's own OpenAI key, by the
translation server, or by Tesseract OCR on the computer followed by a web
translation service. Zelko works in X11 sessions and as a native Wayland
client.")

include(CPack)
