// Reading the font configuration (fontconfig parses its some sixty files and
// maps its caches) takes about 10 ms, and the first widget that measures a
// text waits for it. This reads it on a thread of its own while the main
// thread makes the application object and the window: fontconfig keeps one
// configuration for the process and is safe to use from several threads, so
// Qt's font database later finds it ready.
#pragma once

#include <thread>

class TFontWarmUp {
public:
    TFontWarmUp();
    ~TFontWarmUp(); // waits for the thread
    TFontWarmUp(const TFontWarmUp&) = delete;
    TFontWarmUp& operator=(const TFontWarmUp&) = delete;

private:
    std::thread FThread;
};
