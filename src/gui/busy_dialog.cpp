#include "gui/busy_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "gui/gui_text.h"

namespace zentrova {

BusyDialog::BusyDialog(const StringTable& strings, QWidget* parent) : QDialog(parent) {
    setObjectName("busy");
    setWindowTitle(Text(strings, StringId::AppTitle));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(Text(strings, StringId::BusyWorking), this);
    text->setAlignment(Qt::AlignCenter);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // no known end: a moving indicator
    bar->setTextVisible(false);
    bar->setAccessibleName(text->text());
    layout->addWidget(text);
    layout->addWidget(bar);
    setMinimumWidth(260);
}

void BusyDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
}

}  // namespace zentrova
