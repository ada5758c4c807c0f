# The Debian package, made by CPack from the built tree:
#   cpack -G DEB --config <build>/CPackConfig.cmake
# CPack installs the already-built programs and data into its own staging
# directory and packs them; nothing is compiled again. dpkg-shlibdeps finds
# the libraries the programs link to (Qt 6, WebEngine, OpenSSL, the C++
# library); the rest of what Fennel needs at run time is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fennel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Fennel developers")
set(CPACK_PACKAGE_CONTACT "The Fennel developers <fennel@fennel-mail.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mail client for Japanese-language users")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://fennel-mail.example/)
# The synopsis is the summary above; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Fennel receives mail by POP3 (a main account and sub-accounts), shows text
and HTML mail, files mail into folders by sorting rules, searches it, keeps
an address book, a phrase book and templates, and sends mail by SMTP at
once or later in a batch. Mail on the wire is ISO-2022-JP with MIME;
connections can use TLS.

The package holds the window program fennel and the command line
fennel-cli, which runs the same core without a display.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but needed: the IPA Gothic face the windows ask for, Qt's own
# texts in Japanese, and the system's certificate authorities that TLS
# connections are checked against. (The HTML view's helper process,
# libqt6webenginecore6-bin, comes with WebEngine's library dependencies.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
