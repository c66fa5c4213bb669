// "Simulation view": the simulation controller's window. Registers, counters,
// the stack table, the log and the progress bar show the controller's state;
// the buttons and the "Scripts" menu call its operations. The 50 ms run timer
// belongs to the ASM IDE (it lives on when this window is closed).
#pragma once

#include "SimController.h"

#include <QMainWindow>
#include <QTimer>

namespace zelkor::ui {

// The run timer: a periodic 50 ms GUI timer whose ticks call SimTick.
class QtRunTimer : public QObject, public sim::RunTimer {
    Q_OBJECT
public:
    explicit QtRunTimer(QObject *parent = nullptr);
    void setTick(std::function<void()> tick) { tick_ = std::move(tick); }
    void start() override;
    void stop() override;
    bool running() const override;
    void setInterval(int ms) { timer_.setInterval(ms); }

private:
    QTimer timer_;
    std::function<void()> tick_;
};

class SimWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit SimWindow(sim::SimController &sim, QWidget *parent = nullptr);
    ~SimWindow() override;

    // Shows the window and fills the "Scripts" menu from the script, or
    // brings it to the front when it is open already.
    void open();

signals:
    void visibilityChanged(bool visible);  // the ASM IDE's "Simulation window" check

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Parts;
    sim::SimController &sim_;
    Parts *p_ = nullptr;
};

}  // namespace zelkor::ui
