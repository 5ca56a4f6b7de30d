// The reference of the start-up measurement: a Qt Widgets program that shows one empty window
// (with --label, one line of text in it, which makes Qt set up its fonts).
// With ZENTROVA_EXIT_AFTER_FIRST_PAINT set it leaves as soon as the window has been painted, the
// same way the desktop program does, so that both are timed from process start to first paint.
#include <unistd.h>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class ExitAfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Leave once the paint that is under way has reached the screen.
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::fflush(nullptr);
                    ::_exit(0);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ExitAfterFirstPaint probe;
    if (std::getenv("ZENTROVA_EXIT_AFTER_FIRST_PAINT") != nullptr) {
        app.installEventFilter(&probe);
    }
    QWidget window;
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel("Vostrel Zentrova"));
    }
    window.resize(360, 540);
    window.show();
    return app.exec();
}
