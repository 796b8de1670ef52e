/* libcurl's two variadic functions, as the program defines them (see
   curlvarargs.h for why they are in C). */
#define CURL_DISABLE_TYPECHECK
#include "net/curlvarargs.h"

#include <stdarg.h>

/* The value's type follows from the option's number, as in libcurl itself. */
CURLcode curl_easy_setopt(CURL* pHandle, CURLoption pOption, ...)
{
    va_list lArguments;
    CURLcode lResult;
    va_start(lArguments, pOption);
    if (pOption < CURLOPTTYPE_OBJECTPOINT)
        lResult = PelCurlSetoptLong(pHandle, pOption, va_arg(lArguments, long));
    else if (pOption < CURLOPTTYPE_FUNCTIONPOINT)
        lResult = PelCurlSetoptPointer(pHandle, pOption, va_arg(lArguments, void*));
    else if (pOption < CURLOPTTYPE_OFF_T)
        lResult = PelCurlSetoptFunction(pHandle, pOption, va_arg(lArguments, void (*)(void)));
    else if (pOption < CURLOPTTYPE_BLOB)
        lResult = PelCurlSetoptOffset(pHandle, pOption, va_arg(lArguments, curl_off_t));
    else
        lResult = PelCurlSetoptPointer(pHandle, pOption, va_arg(lArguments, void*));
    va_end(lArguments);
    return lResult;
}

/* Every piece of information is written through a pointer. */
CURLcode curl_easy_getinfo(CURL* pHandle, CURLINFO pInfo, ...)
{
    va_list lArguments;
    void* lTarget;
    va_start(lArguments, pInfo);
    lTarget = va_arg(lArguments, void*);
    va_end(lArguments);
    return PelCurlGetinfo(pHandle, pInfo, lTarget);
}

/* What to share takes an int (a curl_lock_data), the lock functions a
   function, the user data a pointer; libcurl refuses any other option. */
CURLSHcode curl_share_setopt(CURLSH* pShare, CURLSHoption pOption, ...)
{
    va_list lArguments;
    CURLSHcode lResult;
    va_start(lArguments, pOption);
    if (pOption == CURLSHOPT_LOCKFUNC || pOption == CURLSHOPT_UNLOCKFUNC)
        lResult = PelCurlShareSetoptFunction(pShare, pOption, va_arg(lArguments, void (*)(void)));
    else if (pOption == CURLSHOPT_USERDATA)
        lResult = PelCurlShareSetoptPointer(pShare, pOption, va_arg(lArguments, void*));
    else
        lResult = PelCurlShareSetoptInt(pShare, pOption, va_arg(lArguments, int));
    va_end(lArguments);
    return lResult;
}
