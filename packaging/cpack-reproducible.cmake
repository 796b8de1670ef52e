# Run by cpack before it packs: file times from the last commit (see
# cpack.cmake), so that the package does not change with the clock.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(lGit git)
  if(lGit)
    execute_process(COMMAND ${lGit} -C "${CPACK_PEL_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE lEpoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE lResult)
    if(lResult EQUAL 0 AND lEpoch MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${lEpoch})
    endif()
  endif()
endif()
