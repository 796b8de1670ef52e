/*
 * Ties a heap-allocated simulator to SSL_CERT_FILE; the pointer is nulled after deletion, so
 * stopping twice deletes nothing twice.
 */
#include "suitesimulator.h"

#include <cstdlib>

TVarnelSim* StartSuiteSimulator(const tyVarnelSimOptions& pOptions)
{
    auto* lSim = new TVarnelSim(pOptions);
    setenv("SSL_CERT_FILE", lSim->CaFile().c_str(), 1);
    return lSim;
}

void StopSuiteSimulator(TVarnelSim*& pSim)
{
    unsetenv("SSL_CERT_FILE");
    delete pSim;
    pSim = nullptr;
}
