# Installation and the Windows release package.
#
# Windows: `cmake --install` puts the module and its texts in one folder, as a user copies them
# into Layout's plug-ins folder: Fennrake.p, INSTALL.txt (docs/installing.md) and the guide
# (guide/guide.md with its pictures, when the source tree has it). `cpack` (or scripts/package.sh) packs that
# folder into Fennrake-<version>-win64.zip with a SHA256SUMS file beside it.
#
# Native: the Linux module and the batch runner that loads it, with the documentation:
# bin/fennrake-host, lib/fennrake/Fennrake.p, share/doc/Fennrake/.

if(WIN32)
    if(TARGET fennrake_modules_win32)
        # Built by the nested win32 build (module/CMakeLists.txt), copied beside the programs.
        install(FILES ${CMAKE_BINARY_DIR}/bin/Fennrake.p DESTINATION .)
    else()
        install(TARGETS Fennrake LIBRARY DESTINATION . RUNTIME DESTINATION .)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/docs/installing.md DESTINATION . RENAME INSTALL.txt)
    # The guide for animators with its pictures, laid out as in docs/ so that its links hold.
    if(EXISTS ${PROJECT_SOURCE_DIR}/docs/guide.md)
        install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/docs/dialog.svg
                DESTINATION guide)
        install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/guide/ DESTINATION guide/guide)
    endif()

    # The zip is written by cmake/FennrakeZip.cmake rather than CPack's own archiver, which
    # stores the files' times and owners: entries in sorted order, all dated at the commit
    # (SOURCE_DATE_EPOCH), fixed permissions, so that two builds of one commit give one zip.
    # Debian's python3 first (scripts/setup.sh installs it), ahead of any other on the PATH.
    find_program(FENNRAKE_PYTHON3 NAMES python3 HINTS /usr/bin)
    set(CPACK_GENERATOR External)
    set(CPACK_EXTERNAL_ENABLE_STAGING ON)
    set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/FennrakeZip.cmake)
    set(CPACK_PACKAGE_NAME Fennrake)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_FILE_NAME Fennrake-${PROJECT_VERSION}-win64)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bulk keying, resets and limit copies for Layout")
    set(CPACK_FENNRAKE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
    set(CPACK_FENNRAKE_PYTHON ${FENNRAKE_PYTHON3})
    set(CPACK_FENNRAKE_OBJDUMP ${CMAKE_OBJDUMP})
    include(CPack)
else()
    include(GNUInstallDirs)
    install(TARGETS Fennrake LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/fennrake)
    if(TARGET fennrake-host)
        install(TARGETS fennrake-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
            FILES_MATCHING PATTERN "*.md" PATTERN "*.svg")
endif()
