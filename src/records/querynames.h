// The names of the queries of ticket retrieval, as failures, the run log and
// the report name them.
#pragma once

inline constexpr const char* cQueryAllTickets = "all tickets";
inline constexpr const char* cQueryEnglishSearch = "English search";
inline constexpr const char* cQueryFrenchSearch = "French search";
