# The Debian packages, made by CPack's DEB generator from the install rules'
# components: "zelko" holds the desktop program, "server" the translation
# server (package zelko-server), and "common" (zelko-common) what both run:
# the image module, the OCR engine and the link to its language data. A file
# may belong to one package only, and the server must not pull in the
# desktop, so those files have a package of their own that the other two
# depend on at exactly their version. scripts/package runs it.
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
set(CPACK_COMPONENTS_ALL zelko common)
if(TARGET zelko-server)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELKO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZELKO_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# dpkg-shlibdeps names the libraries' packages; the control file's fields are
# worked out by dpkg's own tools, as a Debian build would.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# The packages hold programs for one architecture, built together: each
# needs the others at exactly its own version.
set(common_package "zelko-common (= ${ZELKO_VERSION})")

set(CPACK_DEBIAN_ZELKO_PACKAGE_NAME zelko)
set(CPACK_DEBIAN_ZELKO_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_ZELKO_PACKAGE_SECTION utils)
# Besides its libraries and the common files, the program starts other
# programs: maim for the X11 snaps of --region and --shot, and Qt's Wayland
# platform, which it picks itself in a Wayland session (Qt loads it at run
# time, so no library link shows it). The portal is only asked for in a
# Wayland session, and the desktop brings its own.
set(CPACK_DEBIAN_ZELKO_PACKAGE_DEPENDS "${common_package}, maim, qt6-wayland")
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

set(CPACK_DEBIAN_COMMON_PACKAGE_NAME zelko-common)
set(CPACK_DEBIAN_COMMON_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMMON_PACKAGE_SECTION utils)
# The OCR engine reads with Tesseract's Hebrew and English language data,
# and the free reader falls back on the tesseract program itself.
set(CPACK_DEBIAN_COMMON_PACKAGE_DEPENDS "tesseract-ocr, tesseract-ocr-heb, tesseract-ocr-eng")
set(CPACK_COMPONENT_COMMON_DESCRIPTION "Zelko's image and OCR helpers
The image module, the OCR engine process and the link to Tesseract's
Hebrew and English language data that both the Zelko desktop program and
the Zelko translation server read snaps with. It is of no use on its own.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME zelko-server)
set(CPACK_DEBIAN_SERVER_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# Its postinst makes the system user with systemd-sysusers, or one of the
# programs that stand in for it, as debhelper's dh_installsysusers asks.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "${common_package}, systemd | systemd-standalone-sysusers | systemd-sysusers")
# The maintainer scripts are those debhelper writes for a packaged systemd
# service with a sysusers.d file; CPack makes them executable.
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/server/package/postinst;${PROJECT_SOURCE_DIR}/server/package/prerm;${PROJECT_SOURCE_DIR}/server/package/postrm")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "translation server for the Zelko desktop program
zelko-server answers the Zelko desktop program's snaps: it reads each
picture of Hebrew text with a vision model on the server's own OpenAI key,
or with Tesseract OCR and a web translator, and answers with the English.
It limits snaps per device and day and requests per address, shares its
counters between instances through Redis, and reports health and metrics
over HTTP.
.
The package runs it as a systemd service under a system user of its own,
on 127.0.0.1:8080, once the key is in /etc/zelko/openai-key.")

include(CPack)
