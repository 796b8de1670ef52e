// The requests a service simulator received, as the tests compare them.
#pragma once

#include <map>
#include <string>
#include <vector>

class TVarnelSim;

struct tySimRequest {
    std::string Method;
    std::string Path;
    std::string Query;
    std::string Body;
    std::map<std::string, std::string> Headers; // names in lower case, as the simulator gives them
};

// In the order received (control calls excluded).
std::vector<tySimRequest> SimRequests(const TVarnelSim& pSim);
