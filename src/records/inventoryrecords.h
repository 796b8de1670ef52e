// Records of the inventory (servers, storage, network, database servers, SAP
// systems) and of the vault of secured data. Plain value types like those of
// restrecords.h: a value-initialised record is all zero, empty and false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/restrecords.h"

using tyRestTags = std::vector<tyRestSubName>;

struct tyRestTranslation {
    std::int32_t id = 0;
    std::string contact;
    std::string language;
    std::string operatorName;
};

struct tyRestProperty {
    std::int32_t id = 0;
    std::string lastUpdateTimestamp;
    std::string lastUpdateUser;
    bool mandatory = false;
    std::int32_t numberOfItems = 0;
    std::string reference;
    std::string propertyType;
    std::vector<tyRestSubDescription> options;
    std::vector<tyRestTranslation> translations;
};

struct tyRestSpecificProperty {
    std::int32_t id = 0;
    std::string propertyName;
    std::string propertyType;
    tyRestProperty propertyData;
    tyRestSubDescription optionData;
};

struct tyRestServer {
    std::string assetReference;
    std::string brand;
    std::int32_t connectionTimeout = 0;
    std::string connectionType;
    std::string description;
    std::string dnsName;
    std::int32_t engineId = 0;
    std::string hostSystem;
    std::int32_t id = 0;
    bool inventoryEnabled = false;
    std::string lastInventoryMessage;
    std::string lastInventoryTimestamp;
    std::string lastInventoryUser;
    std::string locationOption;
    bool metricsEnabled = false;
    std::string model;
    bool monitoringEnabled = false;
    std::string name;
    std::string notes;
    std::int32_t numberOfOrganizations = 0;
    std::string organizationFilter;
    std::string os;
    std::string password; // never read from the service
    std::int32_t port = 0;
    bool relaxSsl = false;
    std::string serialNumber;
    std::string snmpAuthPassphrase;
    std::string snmpAuthProtocol;
    std::string snmpAuthUsername;
    std::string snmpCommunity;
    std::int32_t snmpPort = 0;
    std::string snmpPrivacyPassphrase;
    std::string snmpPrivacyProtocol;
    std::int32_t snmpVersion = 0;
    std::string subType;
    std::string technicalNotes;
    bool useHostSystem = false;
    bool useSsl = false;
    std::string username;
    tyRestSubName dataCenter;
    tyRestSubName environment;
    tyRestSubDescription location;
    tyRestSubDescription locationSite;
    tyRestSubName organization;
    tyRestSubDescription rack;
    tyRestSubDescription sshKey;
    tyRestSubReference status;
    tyRestSubName supplier;
    tyRestSubReference ServerType;
    std::vector<tyRestSubName> organizations;
    std::vector<tyRestSpecificProperty> specificProperties; // never read from the service
    tyRestTags tags;
};
using tyRestServers = std::vector<tyRestServer>;

struct tyRestStorage {
    std::int32_t connectionTimeout = 0;
    std::string connectionType;
    std::string description;
    std::string dnsName;
    std::int32_t engineId = 0;
    std::int32_t id = 0;
    bool inventoryEnabled = false;
    std::string locationOption;
    bool metricsEnabled = false;
    bool monitoringEnabled = false;
    std::string name;
    std::int32_t port = 0;
    bool relaxSsl = false;
    std::string snmpAuthProtocol;
    std::string snmpAuthUsername;
    std::string snmpCommunity;
    std::int32_t snmpPort = 0;
    std::string snmpPrivacyProtocol;
    std::int32_t snmpVersion = 0;
    std::string subType;
    bool useSsl = false;
    std::string username;
    tyRestSubName dataCenter;
    tyRestSubName environment;
    tyRestSubDescription location;
    tyRestSubName organization;
    tyRestSubDescription rack;
    tyRestSubDescription sshKey;
    tyRestSubReference status;
    tyRestSubReference StorageType;
    tyRestTags tags;
};
using tyRestStorages = std::vector<tyRestStorage>;

struct tyRestNetwork {
    std::int32_t id = 0;
    tyRestSubName organization;
    tyRestSubName environment;
    std::string name;
    std::string description;
    tyRestSubReference networkType;
    std::string subType;
    std::string os;
    tyRestSubReference status;
    tyRestTags tags;
    std::string notes;
    tyRestSubName supplier;
    std::string brand;
    std::string model;
    std::string serialNumber;
    std::string technicalNotes;
    std::string locationOption;
    tyRestSubDescription locationSite;
    tyRestSubDescription location;
    tyRestSubName dataCenter;
    tyRestSubDescription rack;
    bool inventoryEnabled = false;
    std::string lastInventoryTimestamp;
    std::string lastInventoryUser;
    std::string lastInventoryMessage;
    bool metricsEnabled = false;
    bool monitoringEnabled = false;
    std::int32_t engineId = 0;
    std::string dnsName;
    std::string username;
    std::string connectionType;
    tyRestSubDescription sshKey;
    std::int32_t connectionTimeout = 0;
    std::int32_t port = 0;
    std::int32_t snmpPort = 0;
    std::string snmpCommunity;
    std::int32_t snmpVersion = 0;
    std::string snmpAuthProtocol;
    std::string snmpAuthUsername;
    std::string snmpPrivacyProtocol;
    std::string assetReference;
    std::string hostSystem;
    bool useHostSystem = false;
    bool relaxSsl = false;
    bool useSsl = false;
};
using tyRestNetworks = std::vector<tyRestNetwork>;

struct tyRestSAPInstance {
    std::int32_t id = 0;
    std::string systemNumber;
    tyRestSubName equipment;
    std::string equipmentName;
    std::int32_t javaCheckPort = 0;
    std::int32_t javaPort = 0;
    bool useForInventory = false;
    bool useForReports = false;
};

struct tyRestSAPSystem {
    std::int32_t id = 0;
    tyRestSubName organization;
    tyRestSubName environment;
    std::string description;
    std::string systemId;
    std::string stackType;
    std::string infrastructureMode;
    tyRestSubName equipment;
    std::string serverName;
    tyEngine engine;
    std::string authenticationMode;
    std::string authUser;
    std::string authPassword;
    std::int32_t authPort = 0;
    std::string authClientId;
    std::string authClientSecret;
    std::string fingerprint;
    std::string region;
    std::string tenant;
    tyRestSubName abapCentralService;
    std::string username;
    std::string password;
    tyRestSubName javaCentralService;
    std::string javaUsername;
    std::string javaPassword;
    std::string clientId;
    std::string router;
    bool logonGroupEnabled = false;
    std::string logonGroup;
    std::int32_t logonGroupPort = 0;
    bool sncEnabled = false;
    std::string sncSecurityLevel;
    std::string sncMyName;
    std::string sncPartnerName;
    bool monitoringEnabled = false;
    bool inventoryEnabled = false;
    std::string lastInventoryTimestamp;
    std::string lastInventoryMessage;
    std::string lastInventoryUser;
    std::string remarks;
    tyRestTags tags;
    std::vector<tyRestSAPInstance> instances;
};
using tyRestSAPSystems = std::vector<tyRestSAPSystem>;

struct tyRestDatabaseInfo {
    std::int32_t id = 0;
    std::string name;
    bool metricsEnabled = false;
    tyRestSubDescription server;
};

struct tyRestDatabase {
    std::int32_t id = 0;
    std::string description;
    std::string dbDriver;
    std::string connectionType;
    std::string connectionOption;
    std::string jdbcUrl;
    bool metricsEnabled = false;
    std::int32_t port = 0;
    std::string username;
    std::string remarks;
    tyRestSubName organization;
    tyRestSubName equipment;
    std::vector<tyRestDatabaseInfo> databases;
};
using tyRestDatabases = std::vector<tyRestDatabase>;

struct tyRestSecuredData {
    std::int32_t id = 0;
    tyRestSubName organization;
    tyRestSubName vault;
    tyRestSubReference typeSecureData;
    std::string description;
    std::string username;
    std::string password;
};
using tyRestSecuredDatas = std::vector<tyRestSecuredData>;
