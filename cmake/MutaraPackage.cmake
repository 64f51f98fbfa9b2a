# The Debian package (script/package): everything `cmake --install` puts under /usr, with the
# dependencies that dpkg-shlibdeps finds for the programs. The MIME, desktop and icon caches
# are brought up to date by the triggers of shared-mime-info, desktop-file-utils and
# hicolor-icon-theme, so the package has no scripts of its own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mutara)
set(CPACK_PACKAGE_VENDOR "The Mutara developers")
set(CPACK_PACKAGE_CONTACT "The Mutara developers <mutara@invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "breed FM synthesizer voices by interactive evolution")
set(CPACK_PACKAGE_DESCRIPTION "\
Mutara breeds sounds for a four-operator FM synthesizer with a genetic algorithm. A \
population of 32 voices is shown as a grid, and every voice you step onto is sent to the \
instrument over MIDI, so walking the grid auditions the voices. Kill the bad ones and \
evolve: the survivors stay and the empty places get their children.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)  # staged through DESTDIR: the install leaves the caches alone
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # mutara_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libmtmidi.so is the package's own; dpkg-shlibdeps finds it where the build made it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/mtmidi)
# The windows need a Qt platform plugin, which no library links to.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme, shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2")

include(CPack)
