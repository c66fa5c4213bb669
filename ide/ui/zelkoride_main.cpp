// ZelkorIDE [PROJECT.zlkprj]: the workbench; a project given on the command line opens at start.
#include "UiDialogs.h"
#include "ZelkorIDE.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    zelkor::ui::QtUiDialogs dialogs;
    int status = 0;
    {
        zelkor::ui::ZelkorIDE ide(dialogs);
        const QStringList args = QApplication::arguments();
        if (args.size() > 1)
            ide.openProject(args[1].toStdString());
        ide.show();
        status = app.exec();
    }
    return status;
}
