// One service simulator for all the tests of a suite: started in the suite's
// SetUpTestSuite, stopped in its TearDownTestSuite. While it runs, libcurl
// trusts its certificates (SSL_CERT_FILE).
#pragma once

#include "varnelsim.h"

TVarnelSim* StartSuiteSimulator(const tyVarnelSimOptions& pOptions = {});
// Stops it (none: nothing to do) and forgets its certificates.
void StopSuiteSimulator(TVarnelSim*& pSim);
