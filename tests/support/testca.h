// Certificates for tests over real TLS, made with the openssl command-line tool
// in a temporary folder: a trusted test CA with a server certificate for
// localhost and 127.0.0.1, a second CA that signed nothing, and a certificate
// of the test CA for another host name (and, on demand, ones named by their subject alone).
#pragma once

#include "tempdir.h"

#include <string>

class TTestCA {
public:
    TTestCA();
    TTestCA(const TTestCA&) = delete;
    TTestCA& operator=(const TTestCA&) = delete;

    std::string CaFile() const;     // PEM of the trusted test CA
    std::string ServerCert() const; // for "localhost" and 127.0.0.1, signed by CaFile()
    std::string ServerKey() const;
    std::string OtherCaFile() const;   // a CA that did not sign the server certificate
    std::string WrongHostCert() const; // signed by CaFile() for "wrong.example" only
    std::string WrongHostKey() const;
    // A certificate of the trusted CA that names pCommonName alone (no
    // alternative name), made as pName.pem with its key in pName.key: a client
    // that does not find its host in it quotes that name in its error.
    std::string NameOnlyCert(const std::string& pName, const std::string& pCommonName) const;
    std::string KeyOf(const std::string& pName) const;

private:
    void MakeCA(const std::string& pName, const std::string& pSubject) const;
    void MakeLeaf(const std::string& pName, const std::string& pCaName, const std::string& pSubject,
                  const std::string& pAltNames) const;
    TTempDir FDir;
};
