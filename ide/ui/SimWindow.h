// "Simulation view": the simulation controller's window. Registers, counters,
// the stack table, the log and the progress bar show the controller's state;
// the buttons, the speed choice and the "Scripts" menu call its operations.
// The run timer belongs to the ASM IDE (it lives on when this window is
// closed).
#pragma once

#include "SimController.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>

namespace zelkor::ui {

// The run timer: a periodic GUI timer whose ticks run the program
// (SimTimerTick). Each start takes its interval from the interval source
// (the controller's: 50 ms, or 0 at full speed, when the GUI gets its turn
// between slices), else the fixed interval (50 ms unless set).
class QtRunTimer : public QObject, public sim::RunTimer {
    Q_OBJECT
public:
    explicit QtRunTimer(QObject *parent = nullptr);
    void setTick(std::function<void()> tick) { tick_ = std::move(tick); }
    void setIntervalSource(std::function<int()> source) { intervalSource_ = std::move(source); }
    void start() override;
    void stop() override;
    bool running() const override;
    void setInterval(int ms) { timer_.setInterval(ms); }
    int interval() const { return timer_.interval(); }

    // What one timeout does. A tick arriving while the simulation window lets
    // the GUI process events in the middle of an operation (a log line, a
    // script call, a serial wait) is dropped: the operation is not finished.
    void fire();

private:
    QTimer timer_;
    std::function<void()> tick_;
    std::function<int()> intervalSource_;
    bool firing_ = false;
};

class StackTableModel;

// The window is the controller's SimEvents: it installs itself with
// setEvents on construction (and removes itself on destruction), so the log
// keeps filling while the window is closed.
class SimWindow : public QMainWindow, public sim::SimEvents {
    Q_OBJECT
public:
    explicit SimWindow(sim::SimController &sim, QWidget *parent = nullptr);
    ~SimWindow() override;

    // Shows the window, or brings it to the front when it is open already.
    // The "Scripts" menu is filled from the script each time it opens.
    void open();

    StackTableModel &stackModel();

    // sim::SimEvents
    void logAppended(std::string_view text) override;
    void logCleared() override;
    void progressChanged(int actual, int total) override;
    void processEvents() override;
    void refreshed() override;
    void followListing(int row) override;
    void scriptPathChanged(const std::string &path) override;

signals:
    void visibilityChanged(bool visible);  // the ASM IDE's "Simulation window" check
    void listingFollow(int row);           // select that listing row and move the editor to its line

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Parts;
    void fillScriptsMenu();
    sim::SimController &sim_;
    Parts *p_ = nullptr;
};

}  // namespace zelkor::ui
