#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>

#include "gui/dialog_windows.h"
#include "gui/gui_text.h"
#include "store/token_record.h"

namespace zentrova {

PropertiesDialog::PropertiesDialog(const PropertiesDialogModel& model, const StringTable& strings,
                                   QWidget* parent)
    : FormDialog(strings, PropertiesDialogModel::kTitle, parent),
      // The store keeps 63 bytes of a label; the edit holds no more than that.
      label_(AddField(StringId::PropertiesLabel, model.label, false, "label",
                      sizeof(TokenRecord::label) - 1)),
      list_(new QTreeWidget(this)) {
    setSizeGripEnabled(true);
    list_->setObjectName("properties");
    list_->setColumnCount(2);
    list_->setHeaderLabels({Text(strings, StringId::Property), Text(strings, StringId::Value)});
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setAlternatingRowColors(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->header()->setStretchLastSection(true);  // Value takes the list width less Property
    list_->header()->setSectionsMovable(false);
    int nameWidth = fontMetrics().horizontalAdvance(list_->headerItem()->text(0));
    int valueWidth = fontMetrics().horizontalAdvance(list_->headerItem()->text(1));
    for (const PropertyRow& row : model.rows) {
        if (row.value.empty()) {
            continue;  // a property the token does not have (a token from a link has no URLs)
        }
        auto* item = new QTreeWidgetItem(list_, {ToQString(row.name), ToQString(row.value)});
        item->setToolTip(1, ToQString(row.value));
        nameWidth = qMax(nameWidth, fontMetrics().horizontalAdvance(item->text(0)));
        valueWidth = qMax(valueWidth, fontMetrics().horizontalAdvance(item->text(1)));
    }
    list_->setColumnWidth(0, qMax(80, nameWidth + 12));
    // Wide enough for every value (an OCRA suite is read whole), within the screen.
    list_->setMinimumWidth(
        qMin(qMax(80, nameWidth + 12) + valueWidth + 32,
             screen() != nullptr ? screen()->availableGeometry().width() - 48 : 600));
    Body()->addSpacing(8);
    Body()->addWidget(list_, 1);
    AddButtons(StringId::ButtonOk, false, false);
    if (parent != nullptr) {
        resize(parent->window()->size().expandedTo(minimumSizeHint()));
    }
}

void PropertiesDialog::Save(PropertiesDialogModel& model) const {
    model.label = FieldText(label_);
}

void PropertiesDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Leaves without keeping, from the Label edit too.
        reject();
        event->accept();
        return;
    }
    FormDialog::keyPressEvent(event);
}

void PropertiesDialog::closeEvent(QCloseEvent* event) {
    // Closing the window is the Done button.
    event->ignore();
    accept();
}

}  // namespace zentrova
