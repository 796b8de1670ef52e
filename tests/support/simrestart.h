// A service that restarted: the simulator stopped and a new one started on
// the same port, so that every token the old one handed out is unknown to
// the new one while the client's address still holds.
#pragma once

#include <memory>

#include "varnelsim.h"

// pOptions' ExtraArgs come after the port.
void RestartOnSamePort(std::unique_ptr<TVarnelSim>& pSim, tyVarnelSimOptions pOptions);
