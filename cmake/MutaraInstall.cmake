# What `cmake --install build --prefix PREFIX` puts under PREFIX, and the Debian package that
# script/package makes from it with CPack:
#
#   bin/                         the programs (each whose target exists)
#   lib/…/mutara/libmtmidi.so    the MIDI callback library, private to the programs, found
#                                through their RPATH ($ORIGIN/../lib/…/mutara)
#   share/applications/          the desktop entry (mutara.desktop, Audio/Midi, opens %F)
#   share/icons/hicolor/NxN/     the icon at 16-256 px, made from resources/icon.png
#   share/mime/packages/         the .mtr and .syx file types
#   share/metainfo/              the AppStream description
#   share/man/man1/              a man page per program, from its --help
#   share/doc/mutara/            README, copyright, docs/ (the pages the README links to)
#
# The help pages and pictures are built into the program. Included at the end of the top-level
# CMakeLists.txt: targets are named here, wherever their sources live.
if(MUTARA_FUZZ OR NOT TARGET mutara)
    return()
endif()

include(GNUInstallDirs)

set(MUTARA_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/mutara)
set(MUTARA_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/mutara)  # the package's name, lower case
set(mutara_programs "")
foreach(program mutara mutara-instrument mutara-render mutara-breed mutara-match)
    if(TARGET ${program})
        list(APPEND mutara_programs ${program})
    endif()
endforeach()

# Programs and library. The RPATH is relative, so the tree works under any prefix.
file(RELATIVE_PATH mutara_lib_from_bin /${CMAKE_INSTALL_BINDIR} /${MUTARA_PRIVATE_LIBDIR})
set_target_properties(${mutara_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${mutara_lib_from_bin}")
install(TARGETS ${mutara_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS mtmidi LIBRARY DESTINATION ${MUTARA_PRIVATE_LIBDIR})

# Icons for the hicolor theme, drawn from the program's own icon.
add_executable(mutara_icons ${PROJECT_SOURCE_DIR}/resources/make_icons.cpp)
target_link_libraries(mutara_icons PRIVATE Qt6::Gui)
set(mutara_icon_dir ${PROJECT_BINARY_DIR}/icons)
set(mutara_icon_files "")
foreach(size 16 32 48 64 128 256)
    list(APPEND mutara_icon_files ${mutara_icon_dir}/hicolor/${size}x${size}/apps/mutara.png)
endforeach()
add_custom_command(OUTPUT ${mutara_icon_files}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:mutara_icons> ${PROJECT_SOURCE_DIR}/resources/icon.png ${mutara_icon_dir}
    DEPENDS mutara_icons ${PROJECT_SOURCE_DIR}/resources/icon.png
    COMMENT "Drawing the desktop icons")
add_custom_target(mutara_desktop_icons ALL DEPENDS ${mutara_icon_files})
install(DIRECTORY ${mutara_icon_dir}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Desktop entry, file types, AppStream description.
set(MUTARA_APPSTREAM_ID io.github.mutara.mutara)
configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/${MUTARA_APPSTREAM_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/desktop/${MUTARA_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/mutara.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/mutara-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME mutara.xml)
install(FILES ${PROJECT_BINARY_DIR}/desktop/${MUTARA_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Man pages from each program's --help, run by its bare name so that the page shows that.
find_program(MUTARA_HELP2MAN help2man)
find_program(MUTARA_GZIP gzip)
set(mutara-description "breed voices for a four-operator FM synthesizer by interactive evolution")
set(mutara-instrument-description "a virtual FM instrument for trying and testing Mutara")
set(mutara-render-description "render Mutara voices to WAV files")
set(mutara-breed-description "breed Mutara populations from the command line")
set(mutara-match-description "search Mutara voices that sound like a recording")
if(MUTARA_HELP2MAN AND MUTARA_GZIP)
    set(mutara_man_pages "")
    foreach(program ${mutara_programs})
        set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
        # Sections that --help does not hold (keys, environment, files), where a program has them.
        set(include ${PROJECT_SOURCE_DIR}/resources/man/${program}.h2m)
        set(include_option "")
        set(include_option_file "")
        if(EXISTS ${include})
            set(include_option "--include=${include}")
            set(include_option_file ${include})
        endif()
        add_custom_command(OUTPUT ${page}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
            COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:${program}>:$ENV{PATH}"
                    QT_QPA_PLATFORM=offscreen
                    ${MUTARA_HELP2MAN} --no-info --no-discard-stderr
                    --version-string=${PROJECT_VERSION} "--name=${${program}-description}"
                    --section=1 --source=Mutara ${include_option} --output=${page} ${program}
            COMMAND ${MUTARA_GZIP} -n -9 -f ${page}
            DEPENDS ${program} ${include_option_file}
            COMMENT "Writing the man page of ${program}")
        list(APPEND mutara_man_pages ${page}.gz)
    endforeach()
    add_custom_target(mutara_man_pages ALL DEPENDS ${mutara_man_pages})
    # The program's page holds what --help does not: the keys, the environment, the files.
    if(NOT MUTARA_FUZZ AND NOT MUTARA_TSAN)
        add_test(NAME mutara_man_page_names_keys_environment_files
                 COMMAND sh -c "page=$(zcat \"$0\") || exit 1; for want in '^.SH KEYS' '^.SH ENVIRONMENT' '^.SH FILES' MUTARA_AUDIO_API MUTARA_MIDI_API 'mutara/mutara.ini' 'Ctrl+W'; do printf '%s\\n' \"$page\" | grep -q -- \"$want\" || { echo \"the man page lacks $want\"; exit 1; }; done"
                         ${PROJECT_BINARY_DIR}/man/mutara.1.gz)
    endif()
    install(FILES ${mutara_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    message(WARNING "help2man or gzip missing: no man pages (script/bootstrap installs them)")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${MUTARA_DOCDIR})
# The pages and the picture that the README links to, where its links find them.
file(GLOB mutara_doc_pages ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${mutara_doc_pages} DESTINATION ${MUTARA_DOCDIR}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${MUTARA_DOCDIR}
        RENAME copyright)

# Installed straight into a prefix (not staged for a package, which leaves this to the
# system's triggers): the desktop learns the file types and the entry at once.
set(mutara_post_install [[
    if("$ENV{DESTDIR}" STREQUAL "")
        find_program(update_mime update-mime-database)
        find_program(update_desktop update-desktop-database)
        if(update_mime)
            execute_process(COMMAND ${update_mime} "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/mime")
        endif()
        if(update_desktop)
            execute_process(COMMAND ${update_desktop}
                            "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/applications")
        endif()
    endif()
]])
string(CONFIGURE "${mutara_post_install}" mutara_post_install @ONLY)
install(CODE "${mutara_post_install}")

include(${CMAKE_CURRENT_LIST_DIR}/MutaraPackage.cmake)

# Everything the install copies, for script/package (which builds no tests).
add_custom_target(mutara_installed_files)
add_dependencies(mutara_installed_files ${mutara_programs} mtmidi mutara_desktop_icons)
if(TARGET mutara_man_pages)
    add_dependencies(mutara_installed_files mutara_man_pages)
endif()

# The installed tree and the package, checked by the test command (label "install").
string(REPLACE ";" " " mutara_program_names "${mutara_programs}")
if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
    add_test(NAME install_tree
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-install.sh ${PROJECT_BINARY_DIR}
                     ${PROJECT_VERSION} "${mutara_program_names}" ${MUTARA_PRIVATE_LIBDIR})
    add_test(NAME install_debian_package
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-package.sh ${PROJECT_SOURCE_DIR}
                     ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} "${mutara_program_names}")
    set_tests_properties(install_tree install_debian_package PROPERTIES LABELS install TIMEOUT 300)
endif()
