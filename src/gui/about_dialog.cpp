/*
 * Builds the About window from its model: the program icon at 64 pixels, then each of the model's
 * lines centred with the first in bold, and a single OK button.
 */
#include <QHBoxLayout>

#include "gui/art.h"
#include "gui/dialog_windows.h"
#include "gui/gui_text.h"

namespace zentrova {

AboutDialog::AboutDialog(const AboutDialogModel& model, const StringTable& strings, QWidget* parent)
    : FormDialog(strings, AboutDialogModel::kTitle, parent) {
    auto* icon = new QLabel(this);
    icon->setObjectName("icon");
    icon->setPixmap(ApplicationPixmap(64));
    icon->setAlignment(Qt::AlignHCenter);
    Body()->addWidget(icon);
    Body()->addSpacing(6);
    for (std::size_t i = 0; i < model.lines.size(); ++i) {
        QLabel* line = AddText(ToQString(model.lines[i]));
        // Object names count from one: line1, line2, and so on.
        line->setObjectName(QString("line%1").arg(i + 1));
        line->setAlignment(Qt::AlignHCenter);
        if (i == 0) {
            QFont bold = line->font();
            bold.setBold(true);
            line->setFont(bold);
        }
    }
    AddButtons(StringId::ButtonOk, false);
}

}  // namespace zentrova
