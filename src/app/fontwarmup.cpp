#include "fontwarmup.h"

#include <fontconfig/fontconfig.h>

TFontWarmUp::TFontWarmUp()
    : FThread([] {
        // A configuration that cannot be read is read again, and reported,
        // where Qt asks for it.
        FcInit();
    })
{}

TFontWarmUp::~TFontWarmUp()
{
    FThread.join();
}
