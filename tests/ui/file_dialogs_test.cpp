// The project's "Select template" and "Rename file" dialogs, driven as a
// person would: choosing or typing, then OK, Cancel or the window's close.
#include "RenameDialog.h"
#include "TemplateDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using zelkor::ui::RenameDialog;
using zelkor::ui::TemplateChoice;
using zelkor::ui::TemplateDialog;

// Drives the two modal dialogs through their static entry points. whenShown queues a timer step
// that re-queues itself each event-loop turn until a modal dialog is active; it then edits the
// controls and closes the dialog by OK, Cancel or the window's close. The static call that opened
// the dialog returns the result being checked. Each kEntries item pairs a key with the label shown
// for it, with "-" as the key of EMPTY.
enum class Close { Ok, Cancel, Window };

// Acts on the modal dialog once it runs, then closes it the given way.
void whenShown(std::function<void(QDialog *)> act, Close how)
{
    // Shared, so a retry still finds the step after this function returned.
    auto step = std::make_shared<std::function<void()>>();
    *step = [act, how, weak = std::weak_ptr<std::function<void()>>(step)]() {
        // This is null until the dialog's exec has begun, and the timer can fire before that.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            // The step holds itself only weakly, so it forms no reference cycle; each queued retry
            // owns a strong reference, which keeps the step alive until the dialog appears.
            if (auto again = weak.lock())
                QTimer::singleShot(0, [again]() { (*again)(); });  // not running yet
            return;
        }
        act(dialog);
        if (how == Close::Window)
            dialog->close();
        else
            dialog->findChild<QPushButton *>(how == Close::Ok ? "ok" : "cancel")->click();
    };
    // Queued rather than called, so the first attempt runs only after the caller has entered the
    // dialog's event loop.
    QTimer::singleShot(0, [step]() { (*step)(); });
}

const QList<TemplateChoice> kEntries{{"-", "EMPTY"}, {"/t/blink/blink.zlkprj", "blink"}, {"/t/pump/pump.zlkprj", "pump"}};

TEST(TemplateDialog, ControlsAndStartOnEmpty)
{
    TemplateDialog dialog(kEntries);
    EXPECT_EQ(dialog.windowTitle(), "Select template");
    EXPECT_EQ(dialog.objectName(), "SelectTemplateLayout");
    auto *list = dialog.findChild<QComboBox *>("list");
    auto *select = dialog.findChild<QLineEdit *>("select");
    ASSERT_TRUE(list && select);
    EXPECT_EQ(dialog.findChild<QPushButton *>("ok")->text(), "OK");
    EXPECT_EQ(dialog.findChild<QPushButton *>("cancel")->text(), "Cancel");
    dialog.show();
    EXPECT_TRUE(select->isHidden());
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), "EMPTY");
    EXPECT_EQ(list->itemText(2), "pump");
    EXPECT_EQ(list->currentIndex(), 0);
    // The key is that of the current entry, and the hidden "select" field mirrors it.
    EXPECT_EQ(dialog.selectedKey(), "-");
    list->setCurrentIndex(1);
    EXPECT_EQ(select->text(), "/t/blink/blink.zlkprj");
    EXPECT_EQ(dialog.selectedKey(), "/t/blink/blink.zlkprj");
}

TEST(TemplateDialog, ModalResults)
{
    struct Case {
        int chosen;
        Close how;
        std::optional<QString> key;
    } cases[] = {
        {-1, Close::Ok, QString("-")},  // left on EMPTY
        {2, Close::Ok, QString("/t/pump/pump.zlkprj")},
        {2, Close::Cancel, std::nullopt},
        {1, Close::Window, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        whenShown(
            [&](QDialog *d) {
                // A negative choice leaves the list on its first entry.
                if (c.chosen >= 0)
                    d->findChild<QComboBox *>("list")->setCurrentIndex(c.chosen);
            },
            c.how);
        // choose blocks in its modal loop while the queued step acts. nullopt means the dialog was
        // dismissed, whether by Cancel or by the window's close.
        EXPECT_EQ(TemplateDialog::choose(nullptr, kEntries), c.key);
    }
}

TEST(RenameDialog, ControlsAndModalResults)
{
    RenameDialog dialog("main.zlc");
    EXPECT_EQ(dialog.windowTitle(), "Rename file");
    EXPECT_EQ(dialog.objectName(), "RenameLayout");
    ASSERT_TRUE(dialog.findChild<QLineEdit *>("name"));
    EXPECT_EQ(dialog.findChild<QLineEdit *>("name")->text(), "main.zlc");
    EXPECT_EQ(dialog.findChild<QPushButton *>("ok")->text(), "OK");
    EXPECT_EQ(dialog.findChild<QPushButton *>("cancel")->text(), "Cancel");

    struct Case {
        std::optional<QString> typed;
        Close how;
        std::optional<QString> result;
    } cases[] = {
        {std::nullopt, Close::Ok, QString("main.zlc")},
        {QString("blink.zlc"), Close::Ok, QString("blink.zlc")},
        {QString(""), Close::Ok, QString("")},
        {QString("blink.zlc"), Close::Cancel, std::nullopt},
        {QString("blink.zlc"), Close::Window, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.value_or("(untouched)").toStdString());
        whenShown(
            [&](QDialog *d) {
                if (c.typed)
                    d->findChild<QLineEdit *>("name")->setText(*c.typed);
            },
            c.how);
        // OK on an empty field yields an empty string, not nullopt, so the result tells cancelling
        // apart from an empty name.
        EXPECT_EQ(RenameDialog::ask(nullptr, "main.zlc"), c.result);
    }
}

}  // namespace
