// The typed halves of curl_easy_setopt, curl_easy_getinfo and
// curl_share_setopt. Their "..." is read in C (curlvarargs.c): there the option's enum type is
// compatible with its promoted type, while in C++ va_start on an enum parameter is undefined. The C
// side picks the value's type from the option's number and calls one of these, defined with the
// loaded library (curlloader.cpp).
#pragma once

#include <curl/curl.h>

#ifdef __cplusplus
extern "C" {
#endif

CURLcode PelCurlSetoptLong(CURL* pHandle, CURLoption pOption, long pValue);
CURLcode PelCurlSetoptPointer(CURL* pHandle, CURLoption pOption, void* pValue);
CURLcode PelCurlSetoptFunction(CURL* pHandle, CURLoption pOption, void (*pValue)(void));
CURLcode PelCurlSetoptOffset(CURL* pHandle, CURLoption pOption, curl_off_t pValue);
CURLcode PelCurlGetinfo(CURL* pHandle, CURLINFO pInfo, void* pTarget);
CURLSHcode PelCurlShareSetoptInt(CURLSH* pShare, CURLSHoption pOption, int pValue);
CURLSHcode PelCurlShareSetoptPointer(CURLSH* pShare, CURLSHoption pOption, void* pValue);
CURLSHcode PelCurlShareSetoptFunction(CURLSH* pShare, CURLSHoption pOption, void (*pValue)(void));

#ifdef __cplusplus
}
#endif
