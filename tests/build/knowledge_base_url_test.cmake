# Run with cmake -P: the configure-time rule on the knowledge-base address.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KnowledgeBaseUrl.cmake)
set(lFailures 0)
foreach(lCase
    "https://kb.example|TRUE"
    "https://kb.example:8443|TRUE"
    "http://10.0.0.1|TRUE"
    "https://kb.example/|FALSE"
    "https://kb.example/varnel-itsm|FALSE"
    "https://kb.example/varnel-itsm/|FALSE"
    "https://kb.example?x=1|FALSE"
    "kb.example|FALSE"
    "https://|FALSE"
    " https://kb.example|FALSE")
  string(REPLACE "|" ";" lParts "${lCase}")
  list(GET lParts 0 lUrl)
  list(GET lParts 1 lExpected)
  pel_check_knowledge_base_url("${lUrl}" lOk)
  if(NOT "${lOk}" STREQUAL "${lExpected}")
    message(SEND_ERROR "\"${lUrl}\": ${lOk}, expected ${lExpected}")
    math(EXPR lFailures "${lFailures} + 1")
  endif()
endforeach()
if(lFailures GREATER 0)
  message(FATAL_ERROR "${lFailures} case(s) failed")
endif()
