// A recorder of the build's side of the main window: the log as one text and
// an editor whose files have fixed line counts.
#pragma once

#include "Build.h"

#include <string>
#include <vector>

namespace zelkor::test {

struct RecordingHost : project::BuildHost {
    std::string log;
    std::vector<int> fileLines;  // line count per project list entry
    int opened = -1;
    int caret = -1;
    std::vector<int> breakMarkers;
    int clears = 0;
    std::string handedFolder;
    int eventRounds = 0;  // processEvents calls while tools ran

    void append(std::string_view text) override { log += text; }
    void clearLog() override
    {
        log.clear();
        ++clears;
    }
    void openProjectEntry(size_t index) override { opened = static_cast<int>(index); }
    int lineCount() const override
    {
        return opened >= 0 && static_cast<size_t>(opened) < fileLines.size() ? fileLines[static_cast<size_t>(opened)]
                                                                              : 0;
    }
    void setCaretLine(int line) override { caret = line; }
    void setBreakMarker(int line) override { breakMarkers.push_back(line); }
    void handBuildFolder(const std::string &folder) override { handedFolder = folder; }
    void processEvents() override { ++eventRounds; }
};

}  // namespace zelkor::test
