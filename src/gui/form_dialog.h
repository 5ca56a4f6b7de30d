#pragma once
// What the program's dialogs share: the title and labels from the string table, labelled edits
// (masked ones for secrets), the OK/Cancel buttons and the dialog's own check on OK, during which
// the dialog stays open.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>
#include <string>

#include "app/strings.h"

namespace zentrova {

// An edit that holds at most a number of UTF-8 bytes (typed or pasted text is cut at a character
// boundary), for fields stored in fixed buffers: the PINs and the token label.
class ByteLimitedEdit : public QLineEdit {
    Q_OBJECT

public:
    ByteLimitedEdit(qsizetype maxBytes, QWidget* parent = nullptr);
    qsizetype MaxBytes() const { return maxBytes_; }

private:
    qsizetype maxBytes_;
};

// The body of a dialog: as tall as its content asks, within the screen; it scrolls beyond that.
class FittingScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit FittingScrollArea(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The most the body may take of the screen's available area (the rest of the dialog and a
    // frame take the remainder).
    void SetReserve(QSize reserve) { reserve_ = reserve; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize reserve_;
};

// Every dialog fits the screen at any scale: its fields sit in a FittingScrollArea, with the
// OK/Cancel buttons below it always in view.
class FormDialog : public QDialog {
    Q_OBJECT

public:
    FormDialog(const StringTable& strings, StringId title, QWidget* parent);

    // Runs on OK; while it returns false the dialog stays open.
    void SetAcceptCheck(std::function<bool()> check) { check_ = std::move(check); }
    void accept() override;

    QDialogButtonBox* Buttons() const { return buttons_; }
    FittingScrollArea* BodyArea() const { return area_; }

    // Grows the shown dialog to what its content asks now (a message line appeared), within the
    // screen, so that nothing new hides below the visible part.
    void GrowToFit();

protected:
    void showEvent(QShowEvent* event) override;

    // A label above an edit holding value. maxBytes 0: no limit.
    QLineEdit* AddField(StringId label, const std::string& value, bool masked, const char* name,
                        qsizetype maxBytes = 0);
    QLabel* AddText(const QString& text);
    // OK (with the given text) and, unless withCancel is false, Cancel, at the bottom: spare
    // height goes above them unless a widget of the body takes it (stretch false).
    void AddButtons(StringId okText = StringId::ButtonOk, bool withCancel = true,
                    bool stretch = true);
    QVBoxLayout* Body() const { return body_; }
    // A widget below the scrolling body, always whole in view (a QR code): the body gives up its
    // room first. Call before AddButtons.
    void AddBelowBody(QWidget* widget, int stretch);

    const StringTable& strings_;

private:
    QVBoxLayout* outer_;
    FittingScrollArea* area_;
    QVBoxLayout* body_;
    QDialogButtonBox* buttons_ = nullptr;
    int below_ = 0;  // the least height of the widgets below the body
    bool shownBefore_ = false;
    std::function<bool()> check_;
};

std::string FieldText(const QLineEdit* edit);

}  // namespace zentrova
