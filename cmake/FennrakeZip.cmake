# CPack's External generator runs this script once the package's files are staged in
# CPACK_TEMPORARY_DIRECTORY. It writes <package>.zip with cmake/deterministic_zip.py and
# SHA256SUMS beside it.
#
# The zip's entries are dated at SOURCE_DATE_EPOCH: from the environment when set, else the
# time of the source tree's last commit, else 1980-01-01 (the first date a zip can hold).
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
    find_package(Git QUIET)
    if(GIT_EXECUTABLE)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CPACK_FENNRAKE_SOURCE_DIR} log -1 --format=%ct
                        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE status ERROR_QUIET)
        if(NOT status EQUAL 0)
            set(epoch "")
        endif()
    endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch 315532800)
endif()

if(NOT CPACK_FENNRAKE_PYTHON)
    message(FATAL_ERROR "python3 not found: it writes the package's zip (install python3)")
endif()

set(staged ${CPACK_TEMPORARY_DIRECTORY})
if(NOT EXISTS ${staged}/Fennrake.p)
    message(FATAL_ERROR "Fennrake.p is not among the staged files in ${staged}")
endif()

# The module is shipped without debug information: refuse a package that has some.
if(CPACK_FENNRAKE_OBJDUMP)
    execute_process(COMMAND ${CPACK_FENNRAKE_OBJDUMP} -h ${staged}/Fennrake.p
                    OUTPUT_VARIABLE sections RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${CPACK_FENNRAKE_OBJDUMP} cannot read ${staged}/Fennrake.p")
    endif()
    if(sections MATCHES "\\.debug_")
        message(FATAL_ERROR "Fennrake.p carries debug sections: build the package with "
                            "FENNRAKE_STRIP_MODULE=ON (the package preset), or strip it")
    endif()
endif()

set(zip ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
execute_process(COMMAND ${CPACK_FENNRAKE_PYTHON} ${CPACK_FENNRAKE_SOURCE_DIR}/cmake/deterministic_zip.py
                        --root ${staged} --prefix ${CPACK_PACKAGE_FILE_NAME} --epoch ${epoch}
                        --out ${zip}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "writing ${zip} failed")
endif()

file(SHA256 ${zip} sum)
set(sums ${CPACK_TOPLEVEL_DIRECTORY}/SHA256SUMS)
file(WRITE ${sums} "${sum}  ${CPACK_PACKAGE_FILE_NAME}.zip\n")
set(CPACK_EXTERNAL_BUILT_PACKAGES ${zip} ${sums})
