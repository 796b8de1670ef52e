#include "fontwarmup.h"

#include <QFontDatabase>
#include <QStringList>

TFontWarmUp::TFontWarmUp()
    : FThread([] { QFontDatabase::families(); })
{}

TFontWarmUp::~TFontWarmUp()
{
    FThread.join();
}
