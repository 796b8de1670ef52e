#include "fontwarmup.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QStringList>

TFontConfigLoad::TFontConfigLoad()
    : FThread([this] {
        // Qt's own FcInit then finds the configuration loaded. A failure is
        // Qt's to meet, as it would without this thread.
        FcInit();
        FDone.count_down();
    })
{}

TFontConfigLoad::~TFontConfigLoad()
{
    FThread.join();
}

TFontWarmUp::TFontWarmUp(const TFontConfigLoad& pFontConfig)
    : FThread([&pFontConfig] {
        pFontConfig.Wait();
        QFontDatabase::families();
    })
{}

TFontWarmUp::~TFontWarmUp()
{
    FThread.join();
}
