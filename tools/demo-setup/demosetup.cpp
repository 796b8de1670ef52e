// Writes a configuration for the demo instance through the program's own
// settings routines, so that secrets are stored scrambled exactly as the
// program stores them. Reads "key=value" lines from standard input (secrets
// never appear on a command line):
//   instance=localhost:8443   saas=0
//   client_id=…  client_secret=…  username=…  password=…
//   smtp_server=127.0.0.1  smtp_port=2525  smtp_ssl=0  smtp_user=…  smtp_password=…
//   smtp_to=…  smtp_cc=…  smtp_from=…
//   organization=<id>|<name>      (repeatable; ticketing module on)
//   team=<id>|<name>              (repeatable)
// Usage: pelDemoSetup <configuration file>
#include <iostream>
#include <map>
#include <string>

#include "config/configsettings.h"

namespace {

std::pair<int, std::string> SplitIdName(const std::string& pValue)
{
    const auto lBar = pValue.find('|');
    return {std::stoi(pValue.substr(0, lBar)),
            lBar == std::string::npos ? std::string() : pValue.substr(lBar + 1)};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: pelDemoSetup <configuration file>  (settings on standard input)\n";
        return 2;
    }
    const std::string lFichINI = argv[1];
    std::map<std::string, std::string> lValues;
    tyRestOrganizations lOrganizations;
    tyRestTeams lTeams;
    std::string lLine;
    while (std::getline(std::cin, lLine)) {
        const auto lEqual = lLine.find('=');
        if (lEqual == std::string::npos)
            continue;
        const std::string lKey = lLine.substr(0, lEqual);
        const std::string lValue = lLine.substr(lEqual + 1);
        if (lKey == "organization") {
            tyRestOrganization lOrganization;
            std::tie(lOrganization.id, lOrganization.name) = SplitIdName(lValue);
            lOrganization.ticketingModuleEnabled = true;
            lOrganizations.push_back(lOrganization);
        } else if (lKey == "team") {
            tyRestTeam lTeam;
            std::tie(lTeam.id, lTeam.name) = SplitIdName(lValue);
            lTeams.push_back(lTeam);
        } else {
            lValues[lKey] = lValue;
        }
    }
    try {
        tyVarnelITSM lICI;
        ReadConfigITSM(lFichINI, lICI);
        lICI.SaaS = lValues["saas"] == "1";
        lICI.Instance = lValues["instance"];
        lICI.API.ClientID = lValues["client_id"];
        lICI.API.ClientSecret = lValues["client_secret"];
        lICI.API.Username = lValues["username"];
        lICI.API.Password = lValues["password"];
        SaveConfigITSM(lFichINI, lICI);

        tySMTPserver lSmtp;
        ReadConfigSMTP(lFichINI, lSmtp);
        lSmtp.Server = lValues["smtp_server"];
        lSmtp.Port = std::stoi(lValues.count("smtp_port") ? lValues["smtp_port"] : "25");
        lSmtp.UseSSL = lValues["smtp_ssl"] == "1";
        lSmtp.UserName = lValues["smtp_user"];
        lSmtp.Password = lValues["smtp_password"];
        lSmtp.DefaultTo = lValues["smtp_to"];
        lSmtp.DefaultCC = lValues["smtp_cc"];
        lSmtp.From = lValues["smtp_from"];
        SaveConfigSMTP(lFichINI, lSmtp);

        SaveConfigOrgaAndTeams(lFichINI, lOrganizations, lTeams);
    } catch (const std::exception& lError) {
        std::cerr << "pelDemoSetup: " << lError.what() << '\n';
        return 1;
    }
    return 0;
}
