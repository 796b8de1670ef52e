// The program's libcurl functions stand for the library's, which is loaded
// when first needed or ahead (net/curlloader.h): every kind of option value
// must reach libcurl as it was given, from any thread, during the loading too.
#include <curl/curl.h>

#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "net/curlloader.h"

namespace {

size_t IgnoreAnswer(char*, size_t pSize, size_t pCount, void*)
{
    return pSize * pCount;
}

// libcurl checks these values: a value that arrived altered would be taken
// or refused the other way.
void ExpectValuesArriveIntact()
{
    CURL* lEasy = curl_easy_init();
    ASSERT_NE(lEasy, nullptr);
    // A number.
    EXPECT_EQ(
        curl_easy_setopt(lEasy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)),
        CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(lEasy, CURLOPT_HTTP_VERSION, 1000L), CURLE_UNSUPPORTED_PROTOCOL);
    // A large number.
    EXPECT_EQ(curl_easy_setopt(lEasy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(1) << 40),
              CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(lEasy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(-1)),
              CURLE_BAD_FUNCTION_ARGUMENT);
    // A function.
    EXPECT_EQ(curl_easy_setopt(lEasy, CURLOPT_WRITEFUNCTION, IgnoreAnswer), CURLE_OK);
    // A pointer, read back.
    int lMark = 0;
    EXPECT_EQ(curl_easy_setopt(lEasy, CURLOPT_PRIVATE, &lMark), CURLE_OK);
    void* lPrivate = nullptr;
    EXPECT_EQ(curl_easy_getinfo(lEasy, CURLINFO_PRIVATE, &lPrivate), CURLE_OK);
    EXPECT_EQ(lPrivate, &lMark);
    // A text, and a list.
    EXPECT_EQ(curl_easy_setopt(lEasy, CURLOPT_URL, "https://127.0.0.1:1/"), CURLE_OK);
    curl_slist* lHeaders = curl_slist_append(nullptr, "Expect:");
    ASSERT_NE(lHeaders, nullptr);
    EXPECT_STREQ(lHeaders->data, "Expect:");
    EXPECT_EQ(curl_easy_setopt(lEasy, CURLOPT_HTTPHEADER, lHeaders), CURLE_OK);
    curl_easy_cleanup(lEasy);
    curl_slist_free_all(lHeaders);
    EXPECT_STREQ(curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT),
                 "A libcurl function was given a bad argument");
}

} // namespace

TEST(CurlLoader, CallsFromSeveralThreadsWhileTheLibraryLoads)
{
    EXPECT_EQ(CurlLibraryName().rfind("libcurl", 0), 0u) << CurlLibraryName();
    StartLoadingCurl();
    StartLoadingCurl(); // once started, the loading is not started again
    std::vector<std::thread> lThreads;
    for (int i = 0; i < 4; ++i)
        lThreads.emplace_back(ExpectValuesArriveIntact);
    for (std::thread& lThread : lThreads)
        lThread.join();
    ExpectValuesArriveIntact();
}
