/*
 * Shows preprocessor output in a read-only code editor and reports the annotation of the line
 * under the mouse in a status label. showOutput loads the text, the per-line annotations, the
 * break markers and the caret line. An event filter on the editor's viewport turns each mouse move
 * into an annotationAt lookup and clears the label when the mouse leaves the viewport.
 */
#include "PreprocessorWindow.h"

#include "CodeEditorZelkor.h"
#include "ErrorMapping.h"
#include "MarkerImages.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace zelkor::ui {

PreprocessorWindow::PreprocessorWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle("Preprocessor output");
    setWindowIcon(windowIcon());
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 1);
    layout->setSpacing(1);
    display_ = new CodeEditorZelkor(central);
    display_->setObjectName("display");
    display_->setReadOnly(true);
    display_->setHighlightMode(CodeEditorZelkor::HighlightMode::VmLanguage);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    display_->setFont(font);
    display_->setMarginLineNumbers(CodeEditorZelkor::LineNumberMargin, true);
    // Mouse tracking makes the viewport send move events with no button pressed. The hover lookup
    // in eventFilter depends on these events.
    display_->viewport()->setMouseTracking(true);
    display_->viewport()->installEventFilter(this);
    status_ = new QLabel(central);
    status_->setObjectName("status");
    status_->setMinimumHeight(19);
    layout->addWidget(display_, 1);
    layout->addWidget(status_);
    setCentralWidget(central);
    resize(408, 356);
}

void PreprocessorWindow::showOutput(const project::PreprocessorOutput &output)
{
    // Write access is open only while the new content is loaded and is closed again at the end.
    display_->setReadOnly(false);
    display_->setText(QString::fromStdString(output.text));
    display_->clearLineAnnotations();
    // Each index of the annotations vector is a line number. Empty strings are skipped, so only
    // lines with text get an annotation.
    for (size_t i = 0; i < output.annotations.size(); ++i)
        if (!output.annotations[i].empty())
            display_->setLineAnnotation(int(i), QString::fromStdString(output.annotations[i]));
    display_->clearBreakMarkers();
    for (int line : output.breakMarkers)
        display_->setBreakMarker(line);
    display_->setCursorPosition(output.caretLine, 0);
    display_->ensureLineVisible(output.caretLine);
    display_->setReadOnly(true);
}

QString PreprocessorWindow::annotationAt(const QPoint &pos) const
{
    // The point's x is compared with the annotation margin's width, measured from 0, so that
    // margin is treated as the leftmost strip of the viewport.
    if (pos.x() < 0 || pos.x() >= display_->marginWidth(CodeEditorZelkor::AnnotationMargin))
        return {};
    long textX = 0;
    // The widths of margins 0 to 2 are summed and one pixel is added. The position lookup
    // therefore probes the first text column at the point's height, which gives the line there.
    for (int m = 0; m < 3; ++m)
        textX += display_->marginWidth(m);
    long at = display_->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINT, (unsigned long)(textX + 1), long(pos.y()));
    int line = int(display_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)at));
    // A line outside 0 to lines() - 1 gives an empty string instead of an annotation.
    if (line < 0 || line >= display_->lines())
        return {};
    return display_->lineAnnotation(line);
}

bool PreprocessorWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == display_->viewport()) {
        if (event->type() == QEvent::MouseMove)
            status_->setText(annotationAt(static_cast<QMouseEvent *>(event)->position().toPoint()));
        else if (event->type() == QEvent::Leave)
            status_->clear();
    }
    // The event is always passed on and never consumed, so the editor still handles the mouse
    // itself.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace zelkor::ui
