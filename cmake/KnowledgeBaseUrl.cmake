# The report texts append an article path to the knowledge-base address, so
# it must be a scheme and a host (a port allowed) and nothing more: a path or
# a trailing slash would give broken links in every mail.
function(pel_check_knowledge_base_url pUrl pResult)
  if(pUrl MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://[^/?#@ ]+$")
    set(${pResult} TRUE PARENT_SCOPE)
  else()
    set(${pResult} FALSE PARENT_SCOPE)
  endif()
endfunction()
