// A main window with one line of text and nothing else: what start-up is
// compared against (the text, so that its first paint can be seen).
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("A bare window")));
    window.resize(800, 600);
    window.show();
    return QApplication::exec();
}
