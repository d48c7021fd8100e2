# The Debian package (`make package`, through scripts/build-package.sh): everything the install
# step puts under /usr, its dependencies from dpkg-shlibdeps and the ones no linker sees.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvik)
set(CPACK_PACKAGE_VERSION ${TOLVIK_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install runs with the prefix itself (scripts/build-package.sh configures /usr), so the
# desktop entries name the programs as a system install does.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tolvik maintainers <maintainers@users.noreply.c-seed-cfc41bc9.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "carries the day's e-mail to a Cybiko handheld")
# CPack puts the summary first and indents each line; an empty line separates paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tolvik is left running in the desktop session. Once a day, at the time the
user sets, it logs into a POP3 server (over TLS, STARTTLS or plain), retrieves
the mailbox without deleting anything, writes up to five messages as text
files for the Cybiko handheld and has CyberLoad, the handheld's Windows
synchronisation program (run through Wine), copy them over.

The package holds the fetcher tolvik, which shows an icon in the system
tray, and the dialog tolvik-setup for the account, the daily time and
CyberLoad's folder. Each user's settings are kept in ~/.config/tolvik/.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time: the SVG image plugin draws the icon; the TLS backend comes with Qt
# Network, which dpkg-shlibdeps finds, but opens libssl itself.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, libssl3")
# CyberLoad is a Windows program (a native stand-in needs no Wine); tolvik-setup --sign-in
# opens the provider's page through xdg-open (without it the page is only printed).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
