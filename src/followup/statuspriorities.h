// The window-free work of "Status & Priorities" before its dialog: the
// instance's ticket statuses and priorities, each loaded only while its list
// is empty, as display lists with their short codes and stored colours.
#pragma once

#include <QLocale>
#include <functional>
#include <string>
#include <vector>

#include "records/restrecords.h"

class TColorSettings;
class TdmRest;

// The pieces of the state of a run that the command reads and writes.
struct tyStatusPrioritiesData {
    tyVarnelITSM& FICI;
    tyRestObjects& FStatus;
    tyRestObjects& FPriorities;
    const std::string& FFichINI; // the configuration file holding the colours
};

// pValues once each, sorted in pLocale's order with letter case ignored; of
// values that differ only in letter case the first one is kept.
std::vector<std::string> SortedDistinctIgnoringCase(const std::vector<std::string>& pValues,
                                                    const QLocale& pLocale);

// FStatus from status references: id = position, _reference = Text = the
// reference, BgColor = the stored colour of "Status".
tyRestObjects StatusDisplayList(const std::vector<std::string>& pReferences,
                                TColorSettings& pColors);
// FPriorities from long texts: id = position, _reference = the long text,
// Text = its short code, BgColor = the stored colour of "Priority" and the code.
tyRestObjects PrioritiesDisplayList(const std::vector<std::string>& pLongTexts,
                                    TColorSettings& pColors);
// The same, the names met for the first time written at the end in one go.
tyRestObjects StatusDisplayList(const std::vector<std::string>& pReferences,
                                const std::string& pFichINI);
tyRestObjects PrioritiesDisplayList(const std::vector<std::string>& pLongTexts,
                                    const std::string& pFichINI);

// Loads the statuses (after making sure of a token) when FStatus is empty,
// and the priorities when FPriorities is empty. False when there is no token
// (the command then ends without its dialog). The caller traces its own
// entry and exit, opens the dialog and stores the lists on OK.
bool LoadStatusAndPriorities(TdmRest& pRest, tyStatusPrioritiesData& pData,
                             const std::function<void()>& pSaveConfigITSM,
                             const QLocale& pLocale = QLocale::system());
