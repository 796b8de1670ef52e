// The failures the REST layer raises.
#pragma once

#include <stdexcept>
#include <string>

#include "records/failures.h"

// A transport failure (no connection, TLS refused, time-out, connection cut)
// or an answer with status 500 or above. The message never holds a header
// value or the request body. The kind and the status tell the outcome record
// what happened without parsing the message.
class ERestError : public std::runtime_error {
public:
    explicit ERestError(const std::string& pMessage, TFailureKind pKind = TFailureKind::fkTransport,
                        int pStatus = 0)
        : std::runtime_error(pMessage)
        , FKind(pKind)
        , FStatus(pStatus)
    {}
    TFailureKind Kind() const { return FKind; }
    int Status() const { return FStatus; } // HTTP status; 0 for a transport failure

private:
    TFailureKind FKind;
    int FStatus;
};

// An answer that cannot be read as the query needs it: an element that is no
// object, a required member missing or of the wrong kind.
class EJsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
