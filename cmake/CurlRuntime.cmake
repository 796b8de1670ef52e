# libcurl is loaded when the program first needs it (src/rest/curlloader.h),
# not linked, so that an exec does not wait for it and its dependencies.
#   PEL_CURL_SONAME   the name it is loaded under: the soname of the library found
#   PEL_CURL_PACKAGE  the Debian package that holds that file ("" where dpkg is not)
get_target_property(lCurlLibrary CURL::libcurl LOCATION)
file(REAL_PATH "${lCurlLibrary}" lCurlFile)
get_filename_component(lCurlFolder "${lCurlFile}" DIRECTORY)
get_filename_component(lCurlName "${lCurlFile}" NAME)
# libcurl.so.4.8.0: the soname is the name up to the major version.
string(REGEX MATCH "^lib[^.]+\\.so\\.[0-9]+" PEL_CURL_SONAME "${lCurlName}")
if(NOT PEL_CURL_SONAME OR NOT EXISTS "${lCurlFolder}/${PEL_CURL_SONAME}")
  message(FATAL_ERROR "no soname found for libcurl (${lCurlFile})")
endif()
set(PEL_CURL_PACKAGE "")
find_program(PEL_DPKG_QUERY dpkg-query)
if(PEL_DPKG_QUERY)
  execute_process(COMMAND ${PEL_DPKG_QUERY} -S "${lCurlFolder}/${PEL_CURL_SONAME}"
                  OUTPUT_VARIABLE lOwner ERROR_QUIET RESULT_VARIABLE lQueried)
  if(lQueried EQUAL 0)
    string(REGEX REPLACE "^([^:,]+).*" "\\1" PEL_CURL_PACKAGE "${lOwner}")
    string(STRIP "${PEL_CURL_PACKAGE}" PEL_CURL_PACKAGE)
  endif()
endif()
