// Qt's font database reads the font configuration when first used, and the
// first widget that measures a text waits for it. Its two parts run on
// threads of their own while the main thread goes on:
// - TFontConfigLoad: fontconfig parses its configuration files and maps its
//   caches (7 to 15 ms). It needs no Qt, so it starts before the application
//   object, which takes a few milliseconds to make.
// - TFontWarmUp: Qt then lists the fonts into its database, once fontconfig
//   is ready (reading the configuration twice at once would only slow both).
// The database is guarded by Qt's own lock: a widget that needs it sooner
// waits for this thread instead of reading the configuration a second time.
#pragma once

#include <latch>
#include <thread>

class TFontConfigLoad {
public:
    TFontConfigLoad();  // needs no application object
    ~TFontConfigLoad(); // waits for the thread
    TFontConfigLoad(const TFontConfigLoad&) = delete;
    TFontConfigLoad& operator=(const TFontConfigLoad&) = delete;
    void Wait() const { FDone.wait(); }

private:
    mutable std::latch FDone{1};
    std::thread FThread;
};

class TFontWarmUp {
public:
    // The application object must exist, and outlive this one.
    explicit TFontWarmUp(const TFontConfigLoad& pFontConfig);
    ~TFontWarmUp(); // waits for the thread
    TFontWarmUp(const TFontWarmUp&) = delete;
    TFontWarmUp& operator=(const TFontWarmUp&) = delete;

private:
    std::thread FThread;
};
