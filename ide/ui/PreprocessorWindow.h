// The "Preprocessor output" window: the compiler input of the last build with
// the preprocessor's line markers shown in the annotation column.
#pragma once

#include <QMainWindow>

class QLabel;

namespace zelkor::project {
struct PreprocessorOutput;
}

namespace zelkor::ui {

class CodeEditorZelkor;

class PreprocessorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PreprocessorWindow(QWidget *parent = nullptr);

    void showOutput(const project::PreprocessorOutput &output);
    CodeEditorZelkor &display() { return *display_; }
    QLabel &status() { return *status_; }
    // The annotation of the line under a point of the display's viewport,
    // or "" when the point is not over the annotation column.
    QString annotationAt(const QPoint &viewportPos) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CodeEditorZelkor *display_;
    QLabel *status_;
};

}  // namespace zelkor::ui
