// A progress display that records every call, in order, as text: what the
// loading window would have shown.
#pragma once

#include <string>
#include <vector>

#include "followup/progress.h"

class TRecordingProgress final : public IProgress {
public:
    void LoadingShow(int pAnimation) override { Add("show " + std::to_string(pAnimation)); }
    void LoadingSetTitle(const std::string& pTitle) override { Add("title " + pTitle); }
    void LoadingSetAnimation(int pAnimID) override { Add("animation " + std::to_string(pAnimID)); }
    void LoadingSetProgressBar(int pMax, int pPosition) override
    {
        Add("bar " + std::to_string(pMax) + " " + std::to_string(pPosition));
    }
    void LoadingHide() override { Add("hide"); }
    void ProcessMessages() override { ++FMessages; }

    std::vector<std::string> FCalls;
    int FMessages = 0; // the times pending window events were let run

private:
    void Add(std::string pCall) { FCalls.push_back(std::move(pCall)); }
};
