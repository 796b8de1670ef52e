// Conversion of the service's timestamps ("2024-03-05T14:07:09.123+01:00")
// into date-time values, read as local wall-clock time.
#pragma once

#include <string_view>

#include "records/restrecords.h"

// Reads year, month, day, hour, minute, second and millisecond by position
// (separators are not looked at); a field that is missing or not a number
// takes its default (1899, 1, 1, 0, 0, 0, 0), and so does a field outside its
// valid range (month 13, day 31 in April, hour 24, ...). Anything after the
// milliseconds (more digits, "Z", an offset) is ignored. An empty text gives
// 1 January 1899 00:00:00.000.
TDateTime RestTimestamp2DateTime(std::string_view pDate);
