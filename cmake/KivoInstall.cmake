# The install layout (cmake --install build/dev --prefix P, DESTDIR honoured):
#   P/bin/kivo-hub                               the program
#   P/libexec/kivo-hub/kivo-update-helper        its update checks and downloads (src/update)
#   P/share/kivo-hub/                            its read-only data (data/ less the parts below)
#   P/share/applications/kivo-hub.desktop        the menu entry, Exec pointing at P/bin/kivo-hub
#   P/share/icons/hicolor/{scalable,48x48,128x128}/apps/kivo-hub.*
#   P/share/metainfo/com.example.kivo.hub.metainfo.xml
#   P/share/man/man1/kivo-hub.1.gz, P/share/doc/kivo-hub/{copyright,changelog.gz}
#   P/lib/udev/rules.d/70-kivo-hub.rules         (udev reads /usr/lib and /usr/local/lib)
#   P/share/bash-completion/completions/kivo-hub
#   P/share/dbus-1/services/com.example.KivoHub.service   (starts P/bin/kivo-hub --background)
#   P/share/dbus-1/interfaces/com.example.KivoHub.xml
# Every destination is relative, so a package can put the same tree under /usr.

# Installing copies what was built and builds nothing itself: the tree also holds tests and
# benchmarks, which neither the install nor the package needs (./kivo package builds the
# program first).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Permissions are set here, never taken from the checkout or the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(kivoFile OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(kivoProgram OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(kivoDesktop ${PROJECT_SOURCE_DIR}/data/desktop)

install(TARGETS kivo-hub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program looks for it at ../libexec/kivo-hub from its own folder (update/HelperTransfer).
install(TARGETS kivo-update-helper RUNTIME DESTINATION libexec/kivo-hub)

# The data the program reads: catalogue, layouts, language files, pictures, default
# animations. The firmware tools keep their execute bit.
install(DIRECTORY ${KIVO_DATA_DIR}/ DESTINATION ${KIVO_INSTALL_DATADIR}
        FILE_PERMISSIONS ${kivoFile} DIRECTORY_PERMISSIONS ${kivoProgram}
        PATTERN desktop EXCLUDE
        PATTERN udev EXCLUDE
        PATTERN firmwares EXCLUDE)
install(DIRECTORY ${KIVO_DATA_DIR}/firmwares DESTINATION ${KIVO_INSTALL_DATADIR} OPTIONAL
        FILE_PERMISSIONS ${kivoProgram} DIRECTORY_PERMISSIONS ${kivoProgram})

# The desktop entry names the installed program by its full path (quoted, so a prefix with
# spaces works), which is only known at install time: a package installs under another
# prefix than the build was configured with.
install(CODE "
    set(KIVO_DESKTOP_TEMPLATE \"${kivoDesktop}/kivo-hub.desktop.in\")
    set(KIVO_DESKTOP_STAGING \"${PROJECT_BINARY_DIR}/desktop-entry\")
    set(KIVO_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(KIVO_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/KivoDesktopEntry.cmake\")
")

install(FILES ${kivoDesktop}/icons/kivo-hub.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps PERMISSIONS ${kivoFile})
foreach(size 48 128)
    install(FILES ${kivoDesktop}/icons/kivo-hub-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME kivo-hub.png PERMISSIONS ${kivoFile})
endforeach()
install(FILES ${kivoDesktop}/com.example.kivo.hub.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo PERMISSIONS ${kivoFile})
install(FILES ${KIVO_DATA_DIR}/udev/70-kivo-hub.rules
        DESTINATION lib/udev/rules.d PERMISSIONS ${kivoFile})

# The command line's completion, and the D-Bus interface: its description and the activation
# file that starts the program in the background when a script first calls it. The activation
# file names the installed program, known only at install time (as the desktop entry's).
install(FILES ${kivoDesktop}/kivo-hub.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kivo-hub PERMISSIONS ${kivoFile})
install(FILES ${kivoDesktop}/com.example.KivoHub.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/interfaces
        PERMISSIONS ${kivoFile})
install(CODE "
    set(bindir \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${bindir}\")
        set(bindir \"\${CMAKE_INSTALL_PREFIX}/\${bindir}\")
    endif()
    # The bus reads Exec the way a shell does: quoted, so that a prefix may hold blanks.
    set(KIVO_PROGRAM \"\${bindir}/kivo-hub\")
    string(REPLACE \"\\\\\" \"\\\\\\\\\" KIVO_PROGRAM \"\${KIVO_PROGRAM}\")
    string(REPLACE \"\\\"\" \"\\\\\\\"\" KIVO_PROGRAM \"\${KIVO_PROGRAM}\")
    set(KIVO_PROGRAM \"\\\"\${KIVO_PROGRAM}\\\"\")
    set(services \"${CMAKE_INSTALL_DATADIR}/dbus-1/services\")
    if(NOT IS_ABSOLUTE \"\${services}\")
        set(services \"\${CMAKE_INSTALL_PREFIX}/\${services}\")
    endif()
    string(MD5 entryId \"\${KIVO_PROGRAM}\")
    set(staged \"${PROJECT_BINARY_DIR}/dbus-service/\${entryId}/com.example.KivoHub.service\")
    configure_file(\"${kivoDesktop}/com.example.KivoHub.service.in\" \"\${staged}\" @ONLY)
    file(INSTALL DESTINATION \"\${services}\" TYPE FILE
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES \"\${staged}\")
")

# Manual page and Debian changelog compressed the way Debian wants them: gzip -9, without
# a name or time stamp, so the same sources give the same bytes.
set(kivoDocDir ${CMAKE_INSTALL_DATADIR}/doc/kivo-hub)
function(kivo_gzip source output)
    configure_file(${source} ${output}.src COPYONLY)
    if(NOT EXISTS ${output} OR ${output}.src IS_NEWER_THAN ${output})
        execute_process(COMMAND gzip -9nc ${output}.src OUTPUT_FILE ${output}
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "gzip ${source} failed")
        endif()
    endif()
endfunction()
kivo_gzip(${kivoDesktop}/kivo-hub.1 ${PROJECT_BINARY_DIR}/packaging/kivo-hub.1.gz)
kivo_gzip(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/kivo-hub.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 PERMISSIONS ${kivoFile})
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
        DESTINATION ${kivoDocDir} PERMISSIONS ${kivoFile})
