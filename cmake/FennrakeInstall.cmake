# Installation and the Windows release package.
#
# Windows: `cmake --install` puts the module and its texts in one folder, as a user copies them
# into Layout's plug-ins folder: Fennrake.p, INSTALL.txt (docs/installing.md as plain text with
# CR LF line ends, for Notepad) and the guide (guide/guide.md with its pictures in guide/guide/
# and the dialog-scripts and scene-format pages it links, when the source tree has them). `cpack` (or
# scripts/package.sh) packs that folder into Fennrake-<version>-win64.zip with a SHA256SUMS file
# beside it; FENNRAKE_PACKAGE_MARK is put after the version in the zip's name (scripts/package.sh
# marks a package built from uncommitted changes so).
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
    # Debian's python3 first (scripts/setup.sh installs it), ahead of any other on the PATH.
    find_program(FENNRAKE_PYTHON3 NAMES python3 HINTS /usr/bin)
    if(NOT FENNRAKE_PYTHON3)
        message(FATAL_ERROR "python3 not found: it writes INSTALL.txt and the package's zip")
    endif()
    set(FENNRAKE_INSTALL_TEXT ${CMAKE_BINARY_DIR}/INSTALL.txt)
    execute_process(COMMAND ${FENNRAKE_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/plain_text.py
                            --in ${PROJECT_SOURCE_DIR}/docs/installing.md
                            --out ${FENNRAKE_INSTALL_TEXT}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "writing ${FENNRAKE_INSTALL_TEXT} from docs/installing.md failed")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/docs/installing.md ${PROJECT_SOURCE_DIR}/cmake/plain_text.py)
    install(FILES ${FENNRAKE_INSTALL_TEXT} DESTINATION .)
    # The guide for animators with its pictures and the pages it links, laid out as in docs/ so
    # that its links hold.
    if(EXISTS ${PROJECT_SOURCE_DIR}/docs/guide.md)
        install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/docs/dialog.svg
                      ${PROJECT_SOURCE_DIR}/docs/dialog-scripts.md
                      ${PROJECT_SOURCE_DIR}/docs/scene-format.md
                DESTINATION guide)
        install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/guide/ DESTINATION guide/guide)
    endif()

    # The zip is written by cmake/FennrakeZip.cmake rather than CPack's own archiver, which
    # stores the files' times and owners: entries in sorted order, all dated at the commit
    # (SOURCE_DATE_EPOCH), fixed permissions, so that two builds of one commit give one zip.
    set(CPACK_GENERATOR External)
    set(CPACK_EXTERNAL_ENABLE_STAGING ON)
    set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/FennrakeZip.cmake)
    set(CPACK_PACKAGE_NAME Fennrake)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(FENNRAKE_PACKAGE_MARK "" CACHE STRING
        "Put after the version in the package's name (e.g. -modified)")
    set(CPACK_PACKAGE_FILE_NAME Fennrake-${PROJECT_VERSION}${FENNRAKE_PACKAGE_MARK}-win64)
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
