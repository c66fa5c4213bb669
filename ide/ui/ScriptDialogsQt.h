// The test scripts' dialogs in Qt: the four message boxes and the two file
// selectors through UiDialogs, the five input dialogs as windows of their own.
#pragma once

#include "ScriptBuiltins.h"

class QWidget;

namespace zelkor::ui {

class UiDialogs;

class ScriptDialogsQt : public sim::ScriptDialogs {
public:
    ScriptDialogsQt(UiDialogs &dialogs, QWidget *parent = nullptr) : dialogs_(dialogs), parent_(parent) {}
    void setParent(QWidget *parent) { parent_ = parent; }

    void exclamation(const std::string &text) override;
    void promptOK(const std::string &text) override;
    int promptYesNo(const std::string &text) override;
    int promptYesNoCancel(const std::string &text) override;
    std::string inputString(const std::string &title, const std::string &prompt) override;
    std::optional<int64_t> inputInt(const std::string &title, const std::string &prompt) override;
    std::optional<double> inputDouble(const std::string &title, const std::string &prompt) override;
    std::string inputText(const std::string &title, const std::string &prompt) override;
    int inputDropList(const std::string &title, const std::string &prompt,
                      const std::vector<std::string> &choices) override;
    std::optional<std::string> selectFile(bool forSaving, const std::string &title, const std::string &extList,
                                          std::string &folder) override;

private:
    UiDialogs &dialogs_;
    QWidget *parent_;
};

}  // namespace zelkor::ui
