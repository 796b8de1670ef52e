// The trace as the tests read it back: its texts without their indentation,
// by kind, and a search over them.
#pragma once

#include <string>
#include <vector>

#include "common/trace.h"

// Every trace text, without its indentation.
std::vector<std::string> TraceLines();
// The texts of the messages of one kind, without their indentation.
std::vector<std::string> TraceOfKind(TTraceKind pKind);
std::vector<std::string> TraceErrors();
std::vector<std::string> TraceWarnings();
// Whether a trace text holds pText.
bool TraceHas(const std::string& pText);
