// The definitions here stand for libcurl's: the type checks of curl.h's
// macros are for the callers, who see them all the same.
#define CURL_DISABLE_TYPECHECK
#include "net/curlloader.h"
#include "net/curlvarargs.h"

#include <curl/curl.h>

#include <dlfcn.h>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifndef PEL_CURL_SONAME
#error "PEL_CURL_SONAME names the libcurl the build compiled against"
#endif

namespace {

// The library's functions, typed as curl.h declares them.
struct tyCurlFunctions {
    decltype(&curl_global_init) GlobalInit = nullptr;
    decltype(&curl_easy_init) EasyInit = nullptr;
    decltype(&curl_easy_cleanup) EasyCleanup = nullptr;
    decltype(&curl_easy_setopt) EasySetopt = nullptr;
    decltype(&curl_easy_getinfo) EasyGetinfo = nullptr;
    decltype(&curl_easy_strerror) EasyStrerror = nullptr;
    decltype(&curl_multi_init) MultiInit = nullptr;
    decltype(&curl_multi_cleanup) MultiCleanup = nullptr;
    decltype(&curl_multi_add_handle) MultiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) MultiRemoveHandle = nullptr;
    decltype(&curl_multi_perform) MultiPerform = nullptr;
    decltype(&curl_multi_poll) MultiPoll = nullptr;
    decltype(&curl_multi_info_read) MultiInfoRead = nullptr;
    decltype(&curl_multi_strerror) MultiStrerror = nullptr;
    decltype(&curl_slist_append) SlistAppend = nullptr;
    decltype(&curl_slist_free_all) SlistFreeAll = nullptr;
    decltype(&curl_getdate) Getdate = nullptr;
    decltype(&curl_share_init) ShareInit = nullptr;
    decltype(&curl_share_setopt) ShareSetopt = nullptr;
    decltype(&curl_share_cleanup) ShareCleanup = nullptr;
    decltype(&curl_share_strerror) ShareStrerror = nullptr;
};

class TCurlLibrary {
public:
    ~TCurlLibrary()
    {
        const std::lock_guard lLock(FThreadMutex);
        if (FThread.joinable())
            FThread.join();
    }

    // The functions, loaded by the first caller while the others wait.
    // Throws std::runtime_error when the library or one of them is missing.
    const tyCurlFunctions& Functions()
    {
        std::call_once(FLoaded, [this] { Load(); });
        if (!FError.empty())
            throw std::runtime_error(FError);
        return FFunctions;
    }

    // The functions, or null when the library cannot be loaded (nothing
    // from it can exist then); never throws, for the cleanup calls.
    const tyCurlFunctions* LoadedFunctions()
    {
        std::call_once(FLoaded, [this] { Load(); });
        return FError.empty() ? &FFunctions : nullptr;
    }

    // The loading thread ended (joined); nothing once it was joined or never started.
    void FinishLoading()
    {
        const std::lock_guard lLock(FThreadMutex);
        if (FThread.joinable())
            FThread.join();
    }

    void StartLoading()
    {
        const std::lock_guard lLock(FThreadMutex);
        if (FStarted)
            return;
        FStarted = true;
        FThread = std::thread([this] { std::call_once(FLoaded, [this] { Load(); }); });
    }

private:
    template <typename TFunction>
    void Resolve(void* pLibrary, TFunction& pFunction, const char* pName)
    {
        pFunction = reinterpret_cast<TFunction>(::dlsym(pLibrary, pName));
        if (!pFunction && FError.empty())
            FError = std::string(PEL_CURL_SONAME " lacks ") + pName;
    }

    // OpenSSL 3 fills its caches of algorithms in the first SSL_CTX_new of
    // a process, some milliseconds; libcurl makes one per connection, the
    // first for the token request. One made and freed here, while the program
    // starts, leaves the caches filled. The TLS library is one libcurl loaded
    // (dlsym searches its dependencies); with another one, nothing is done.
    static void WarmTls(void* pLibrary) noexcept
    {
        using TMethod = const void* (*)();
        using TNew = void* (*)(const void*);
        using TFree = void (*)(void*);
        const auto lMethod = reinterpret_cast<TMethod>(::dlsym(pLibrary, "TLS_client_method"));
        const auto lNew = reinterpret_cast<TNew>(::dlsym(pLibrary, "SSL_CTX_new"));
        const auto lFree = reinterpret_cast<TFree>(::dlsym(pLibrary, "SSL_CTX_free"));
        if (!lMethod || !lNew || !lFree)
            return;
        if (void* lContext = lNew(lMethod()))
            lFree(lContext);
    }

    // Never throws: the loading thread has no one to tell, so the error is
    // kept for the callers.
    void Load() noexcept
    {
        void* lLibrary = ::dlopen(PEL_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!lLibrary) {
            const char* lWhy = ::dlerror();
            FError = std::string(PEL_CURL_SONAME " cannot be loaded") + (lWhy ? ": " : "") +
                     (lWhy ? lWhy : "");
            return;
        }
        tyCurlFunctions& f = FFunctions;
        Resolve(lLibrary, f.GlobalInit, "curl_global_init");
        Resolve(lLibrary, f.EasyInit, "curl_easy_init");
        Resolve(lLibrary, f.EasyCleanup, "curl_easy_cleanup");
        Resolve(lLibrary, f.EasySetopt, "curl_easy_setopt");
        Resolve(lLibrary, f.EasyGetinfo, "curl_easy_getinfo");
        Resolve(lLibrary, f.EasyStrerror, "curl_easy_strerror");
        Resolve(lLibrary, f.MultiInit, "curl_multi_init");
        Resolve(lLibrary, f.MultiCleanup, "curl_multi_cleanup");
        Resolve(lLibrary, f.MultiAddHandle, "curl_multi_add_handle");
        Resolve(lLibrary, f.MultiRemoveHandle, "curl_multi_remove_handle");
        Resolve(lLibrary, f.MultiPerform, "curl_multi_perform");
        Resolve(lLibrary, f.MultiPoll, "curl_multi_poll");
        Resolve(lLibrary, f.MultiInfoRead, "curl_multi_info_read");
        Resolve(lLibrary, f.MultiStrerror, "curl_multi_strerror");
        Resolve(lLibrary, f.SlistAppend, "curl_slist_append");
        Resolve(lLibrary, f.SlistFreeAll, "curl_slist_free_all");
        Resolve(lLibrary, f.Getdate, "curl_getdate");
        Resolve(lLibrary, f.ShareInit, "curl_share_init");
        Resolve(lLibrary, f.ShareSetopt, "curl_share_setopt");
        Resolve(lLibrary, f.ShareCleanup, "curl_share_cleanup");
        Resolve(lLibrary, f.ShareStrerror, "curl_share_strerror");
        if (FError.empty())
            WarmTls(lLibrary);
        // The library stays loaded until the process ends, as a linked one would.
    }

    std::once_flag FLoaded;
    tyCurlFunctions FFunctions;
    std::string FError;
    std::mutex FThreadMutex;
    std::thread FThread;
    bool FStarted = false;
};

TCurlLibrary& Library()
{
    static TCurlLibrary sLibrary;
    return sLibrary;
}

const tyCurlFunctions& Curl()
{
    return Library().Functions();
}

} // namespace

void StartLoadingCurl()
{
    Library().StartLoading();
}

void FinishLoadingCurl()
{
    Library().FinishLoading();
}

std::string CurlLibraryName()
{
    return PEL_CURL_SONAME;
}

// ---------------------------------------------------------------- libcurl's functions

CURLcode curl_global_init(long pFlags)
{
    return Curl().GlobalInit(pFlags);
}

CURL* curl_easy_init()
{
    return Curl().EasyInit();
}

void curl_easy_cleanup(CURL* pHandle)
{
    // Called on ways out too, where a throw would end the program.
    if (const tyCurlFunctions* lCurl = Library().LoadedFunctions())
        lCurl->EasyCleanup(pHandle);
}

// The variadic entries are in curlvarargs.c; they pass the value on typed.
CURLcode PelCurlSetoptLong(CURL* pHandle, CURLoption pOption, long pValue)
{
    return Curl().EasySetopt(pHandle, pOption, pValue);
}

CURLcode PelCurlSetoptPointer(CURL* pHandle, CURLoption pOption, void* pValue)
{
    return Curl().EasySetopt(pHandle, pOption, pValue);
}

CURLcode PelCurlSetoptFunction(CURL* pHandle, CURLoption pOption, void (*pValue)(void))
{
    return Curl().EasySetopt(pHandle, pOption, pValue);
}

CURLcode PelCurlSetoptOffset(CURL* pHandle, CURLoption pOption, curl_off_t pValue)
{
    return Curl().EasySetopt(pHandle, pOption, pValue);
}

CURLcode PelCurlGetinfo(CURL* pHandle, CURLINFO pInfo, void* pTarget)
{
    return Curl().EasyGetinfo(pHandle, pInfo, pTarget);
}

const char* curl_easy_strerror(CURLcode pCode)
{
    return Curl().EasyStrerror(pCode);
}

CURLM* curl_multi_init()
{
    return Curl().MultiInit();
}

CURLMcode curl_multi_cleanup(CURLM* pMulti)
{
    // Called on ways out too, where a throw would end the program.
    if (const tyCurlFunctions* lCurl = Library().LoadedFunctions())
        return lCurl->MultiCleanup(pMulti);
    return CURLM_OK;
}

CURLMcode curl_multi_add_handle(CURLM* pMulti, CURL* pHandle)
{
    return Curl().MultiAddHandle(pMulti, pHandle);
}

CURLMcode curl_multi_remove_handle(CURLM* pMulti, CURL* pHandle)
{
    return Curl().MultiRemoveHandle(pMulti, pHandle);
}

CURLMcode curl_multi_perform(CURLM* pMulti, int* pRunning)
{
    return Curl().MultiPerform(pMulti, pRunning);
}

CURLMcode curl_multi_poll(CURLM* pMulti, curl_waitfd pExtra[], unsigned int pExtraCount,
                          int pTimeoutMs, int* pReady)
{
    return Curl().MultiPoll(pMulti, pExtra, pExtraCount, pTimeoutMs, pReady);
}

CURLMsg* curl_multi_info_read(CURLM* pMulti, int* pQueued)
{
    return Curl().MultiInfoRead(pMulti, pQueued);
}

const char* curl_multi_strerror(CURLMcode pCode)
{
    return Curl().MultiStrerror(pCode);
}

curl_slist* curl_slist_append(curl_slist* pList, const char* pText)
{
    return Curl().SlistAppend(pList, pText);
}

void curl_slist_free_all(curl_slist* pList)
{
    // Called on ways out too, where a throw would end the program.
    if (const tyCurlFunctions* lCurl = Library().LoadedFunctions())
        lCurl->SlistFreeAll(pList);
}

time_t curl_getdate(const char* pText, const time_t* pUnused)
{
    return Curl().Getdate(pText, pUnused);
}

CURLSH* curl_share_init()
{
    return Curl().ShareInit();
}

// The variadic entry is in curlvarargs.c, as for curl_easy_setopt.
CURLSHcode PelCurlShareSetoptInt(CURLSH* pShare, CURLSHoption pOption, int pValue)
{
    return Curl().ShareSetopt(pShare, pOption, pValue);
}

CURLSHcode PelCurlShareSetoptPointer(CURLSH* pShare, CURLSHoption pOption, void* pValue)
{
    return Curl().ShareSetopt(pShare, pOption, pValue);
}

CURLSHcode PelCurlShareSetoptFunction(CURLSH* pShare, CURLSHoption pOption, void (*pValue)(void))
{
    return Curl().ShareSetopt(pShare, pOption, pValue);
}

CURLSHcode curl_share_cleanup(CURLSH* pShare)
{
    // Called on ways out too, where a throw would end the program.
    if (const tyCurlFunctions* lCurl = Library().LoadedFunctions())
        return lCurl->ShareCleanup(pShare);
    return CURLSHE_OK;
}

const char* curl_share_strerror(CURLSHcode pCode)
{
    return Curl().ShareStrerror(pCode);
}
