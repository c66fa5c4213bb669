// "Zelkor ASM Editor": one program as assembly text and as a byte image at
// once. Assembles on every edit, keeps the listing in step with the cursor,
// imports compiler headers, exports headers, and owns the simulator and its
// window; breakpoints sit on listing rows, a run can go to the editor's line.
#pragma once

#include "AsmState.h"
#include "OpcodeTable.h"
#include "TargetDescription.h"

#include <QMainWindow>

#include <memory>

namespace zelkor::sim {
class SimController;
}

namespace zelkor::ui {

class UiDialogs;
class CodeEditorZelkor;
class SimWindow;
class ListingModel;
class QtRunTimer;

class AsmIDE : public QMainWindow {
    Q_OBJECT
public:
    // `dialogs` answers every message box and file selector of the window and
    // of the test scripts' file selectors; it must outlive the window.
    explicit AsmIDE(UiDialogs &dialogs, QWidget *parent = nullptr);
    ~AsmIDE() override;

    // Operations for the main window.
    void assignTarget(const TargetDescription &target);
    void setFolder(const QString &folder);  // fileFolder: where the next selector opens
    void setScriptPath(const QString &path);
    void showWindow();  // shows it, or brings it to the front

    // The menu operations (also reachable from tests).
    void fileNew();
    void fileOpen();
    bool fileSave();
    bool fileSaveAs();
    void fileImport();
    void fileExport();
    bool fileClose();  // false when the user cancelled
    void fileExit();

    // Debugging: a breakpoint on a listing row (refused, with a line in the
    // simulation log, for a row that is no instruction of the simulated
    // program), and a run at full speed to the editor's line.
    bool toggleBreakpoint(int listingRow);
    bool runToCursor();

    AsmState &state();
    CodeEditorZelkor &editor();
    SimWindow &simWindow();
    sim::SimController &simulator();
    QString filePath() const;
    QString fileFolder() const;
    ListingModel &listingModel();
    QtRunTimer &runTimer();

    // Assemble and report: the editor text to image, symbols and listing,
    // then the status line, a fresh simulation and the cursor display. Edits
    // call it once the event loop is back (one run for a burst of changes).
    void assembleAndReport();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct Parts;
    std::unique_ptr<Parts> p_;
};

}  // namespace zelkor::ui
