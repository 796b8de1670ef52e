// The organizations of an instance that "Get tickets" can follow: those with
// the ticketing module, in the service's order.
#pragma once

#include "records/restrecords.h"
#include "rest/serviceclient.h"

// With the token cached in pICI (see TdmRest::GetToken).
inline tyRestOrganizations TicketingOrganizations(const tyVarnelITSM& pICI)
{
    TdmRest lRest;
    lRest.FToken = pICI.API.Token;
    tyRestOrganizations lSelected;
    for (const auto& lOrganization : lRest.GET_OrganizationsList(pICI))
        if (lOrganization.ticketingModuleEnabled)
            lSelected.push_back(lOrganization);
    return lSelected;
}
