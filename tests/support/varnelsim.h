// The Varnel ITSM service simulator (tools/varnel-sim) as a test fixture: each
// TVarnelSim starts its own simulator process over HTTPS on a free loopback
// port and stops it when destroyed. The simulator also ends by itself when the
// test program is gone, so a crashed test never leaves it running.
// PEL_VARNEL_SIM_VERBOSE=1 makes it log every request on stderr; PEL_VARNEL_SIM
// names another simulator script.
#pragma once

#include "tempdir.h"
#include "testca.h"

#include "records/restrecords.h"

#include <string>
#include <sys/types.h>
#include <vector>

struct tyVarnelSimOptions {
    std::string ScenarioFile; // empty: generated data
    std::string Generate;     // e.g. "organizations=3,tickets=40,seed=1"
    int LatencyMs = 0;
    std::vector<std::string> ExtraArgs; // appended last, so they override the fixture's own
};

class TVarnelSim {
public:
    explicit TVarnelSim(const tyVarnelSimOptions& pOptions = {});
    ~TVarnelSim();
    TVarnelSim(const TVarnelSim&) = delete;
    TVarnelSim& operator=(const TVarnelSim&) = delete;

    int Port() const { return FPort; }
    std::string HostPort() const; // "localhost:<port>" (Instance with SaaS=false)
    std::string CaFile() const;   // set SSL_CERT_FILE to this in tests
    std::string BaseUrl() const;  // "https://localhost:<port>"

    // Control endpoints; each throws std::runtime_error when the simulator refuses.
    void SetFaults(const std::string& pFaultsJson);
    void ClearFaults();
    std::string Requests() const; // JSON array of the requests received (control calls excluded)
    // How many of those requests went to pPath (pPrefix: to a path starting with it).
    size_t RequestsTo(const std::string& pPath, bool pPrefix = false) const;
    void ClearRequests();
    void SetScenario(const std::string& pScenarioJson);
    std::string Scenario() const; // JSON of the data in use (generated data included)
    void ClearTokens();           // every token handed out so far is refused from now on

    // The certificates every simulator of the test program uses (ExtraArgs may pass
    // "--cert", TestCA().WrongHostCert(), "--key", TestCA().WrongHostKey()).
    static const TTestCA& TestCA();

    // Credentials the simulator accepts unless ExtraArgs change them.
    static constexpr const char* cClientId = "demo-client";
    static constexpr const char* cClientSecret = "demo-secret";
    static constexpr const char* cUsername = "supervisor";
    static constexpr const char* cPassword = "demo-password";

    // Points pICI at this simulator as an own-server instance with the
    // credentials above and no token yet (pTokenValidity: the cached token's
    // lifetime in hours); its other settings are kept.
    void UseFor(tyVarnelITSM& pICI, std::int32_t pTokenValidity = 24) const;

private:
    std::string Control(const std::string& pMethod, const std::string& pPath,
                        const std::string& pBody) const;
    void Stop() noexcept;

    TTempDir FDir;
    pid_t FPid = -1;
    int FStdin = -1;
    int FPort = 0;
};
