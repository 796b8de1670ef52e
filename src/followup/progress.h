// How a long command tells the user what it is doing. The window layer
// implements it with the progress window; the core and the tests run with
// TNullProgress or a recorder.
#pragma once

#include <string>

class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void LoadingShow(int pAnimation) = 0;
    virtual void LoadingSetTitle(const std::string& pTitle) = 0;
    virtual void LoadingSetAnimation(int pAnimID) = 0;
    virtual void LoadingSetProgressBar(int pMax, int pPosition) = 0;
    virtual void LoadingHide() = 0;
    // Lets pending window events run (keeps the GUI painting between queries).
    virtual void ProcessMessages() {}
};

class TNullProgress final : public IProgress {
public:
    void LoadingShow(int) override {}
    void LoadingSetTitle(const std::string&) override {}
    void LoadingSetAnimation(int) override {}
    void LoadingSetProgressBar(int, int) override {}
    void LoadingHide() override {}
};
