// Pieces the workbench's own windows and dialogs share.
#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;

namespace zelkor::ui {

// The centred row of the buttons `ok` ("OK", the default, accepts) and
// `cancel` ("Cancel", rejects), appended to `layout`.
struct OkCancel {
    QPushButton *ok;
    QPushButton *cancel;
};
OkCancel addOkCancelRow(QDialog *dialog, QBoxLayout *layout);

// Shows a window, or brings it to the front when it is open already.
void bringToFront(QWidget *window);

}  // namespace zelkor::ui
