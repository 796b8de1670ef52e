// Qt's font database reads the font configuration when first used (fontconfig
// parses some sixty files and maps its caches: about 10 ms), and the first
// widget that measures a text waits for it. This fills the database on a
// thread of its own while the main thread makes the window. The database is
// guarded by Qt's own lock: a widget that needs it sooner waits for this
// thread instead of reading the configuration a second time.
#pragma once

#include <thread>

class TFontWarmUp {
public:
    TFontWarmUp();  // the application object must exist
    ~TFontWarmUp(); // waits for the thread
    TFontWarmUp(const TFontWarmUp&) = delete;
    TFontWarmUp& operator=(const TFontWarmUp&) = delete;

private:
    std::thread FThread;
};
