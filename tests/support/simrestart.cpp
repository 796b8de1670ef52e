/*
 * Reads the port before the old simulator goes, then frees that port and starts anew with it put
 * first.
 */
#include "simrestart.h"

#include <gtest/gtest.h>

#include <string>

void RestartOnSamePort(std::unique_ptr<TVarnelSim>& pSim, tyVarnelSimOptions pOptions)
{
    const int lPort = pSim->Port();
    pSim.reset();
    pOptions.ExtraArgs.insert(pOptions.ExtraArgs.begin(), {"--port", std::to_string(lPort)});
    pSim = std::make_unique<TVarnelSim>(pOptions);
    ASSERT_EQ(pSim->Port(), lPort);
}
