/*
 * Counts file replacements through inotify: the constructor watches the folder, the kernel queues
 * its events, and Count drains them into a running total.
 */
#include "filereplacements.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

TFileReplacements::TFileReplacements(const std::string& pPath)
{
    // The folder is watched, since a rename puts a different inode under the name. "out/a.ini"
    // gives folder "out" and name "a.ini"; a bare "a.ini" gives ".".
    const std::size_t lSlash = pPath.rfind('/');
    const std::string lFolder = lSlash == std::string::npos ? "." : pPath.substr(0, lSlash);
    FName = lSlash == std::string::npos ? pPath : pPath.substr(lSlash + 1);
    FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(FFd, 0) << std::strerror(errno);
    if (FFd >= 0) {
        EXPECT_GE(::inotify_add_watch(FFd, lFolder.c_str(), IN_MOVED_TO | IN_CREATE), 0)
            << std::strerror(errno);
    }
}

TFileReplacements::~TFileReplacements()
{
    if (FFd >= 0)
        ::close(FFd);
}

int TFileReplacements::Count()
{
    alignas(inotify_event) char lBuffer[64 * 1024];
    // Non-blocking: the loop ends when the queue is empty; the queue is
    // bounded by the kernel, so the loop is too.
    for (ssize_t lRead; FFd >= 0 && (lRead = ::read(FFd, lBuffer, sizeof lBuffer)) > 0;) {
        for (ssize_t lAt = 0; lAt < lRead;) {
            const auto* lEvent = reinterpret_cast<const inotify_event*>(lBuffer + lAt);
            // len includes the null padding after the name: the comparison stops at the first
            // null, while the step below needs the full len.
            if (lEvent->len > 0 && FName == lEvent->name)
                ++FCount;
            lAt += static_cast<ssize_t>(sizeof(inotify_event) + lEvent->len);
        }
    }
    return FCount;
}
