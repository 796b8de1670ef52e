// The failures the REST layer raises.
#pragma once

#include <stdexcept>

// A transport failure (no connection, TLS refused, time-out, connection cut)
// or an answer with status 500 or above. The message never holds a header
// value or the request body.
class ERestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An answer that cannot be read as the query needs it: an element that is no
// object, a required member missing or of the wrong kind.
class EJsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
