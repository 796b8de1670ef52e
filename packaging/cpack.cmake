# The Debian package that `./run package` makes with cpack from the build
# folder. Included from the top of the project, before the install rules, so
# that the folders those rules create get the standard modes.
set(PEL_PACKAGE_NAME pelvarnelitsm-tickets)
set(PEL_PACKAGE_SUMMARY "follow-up of Varnel ITSM tickets with a mailed report")
set(PEL_PACKAGE_MAINTAINER "Pellor <packages@pellor.example>" CACHE STRING
    "Maintainer named in the Debian package and its changelog")
# The revision of the Debian package of one program version.
set(PEL_PACKAGE_RELEASE 1)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PEL_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Pellor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PEL_PACKAGE_SUMMARY})
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop tool for the supervisor of a service desk. It logs in to one\n"
    "instance of the Varnel ITSM service over its REST API, loads the open\n"
    "tickets of the followed organizations, finds those that need attention\n"
    "(unassigned, not updated, ten exchanges reached), shows them in a grid,\n"
    "exports the grid to a workbook and mails an HTML report.\n"
    "\n"
    "Started with any argument it runs unattended, from a systemd user timer\n"
    "or cron, without a display.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PEL_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PEL_INFO_PAGE_URL})
# The dependencies come from the shared libraries the program links, and
# libcurl, which it loads when first needed (cmake/CurlRuntime.cmake): its
# package from the version of the headers built against on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(PEL_CURL_PACKAGE)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${PEL_CURL_PACKAGE} (>= ${CURL_VERSION_STRING})")
endif()
# Two packagings of the same build give the same bytes: every file's time is
# that of the last commit, unless the caller set SOURCE_DATE_EPOCH already.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-reproducible.cmake)
set(CPACK_PEL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
