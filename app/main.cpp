// Program entry of the test station. The window and workers join as they are built.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label(QObject::tr("Zendrel test station: the device library is being built; no window yet."));
    label.setMinimumSize(480, 80);
    label.show();
    return app.exec();
}
