#pragma once
// The program's modal dialogs. Each is built from its model (fields loaded on opening) and writes
// the fields back with Save when OK is pressed; QtScreen runs them.
#include <QCheckBox>
#include <QTreeWidget>

#include "app/dialogs.h"
#include "gui/form_dialog.h"

namespace zentrova {

// The widget that shows a dialog model: one line beside each widget below.
template <class Model>
struct DialogWindowFor;

class AboutDialog : public FormDialog {
    Q_OBJECT
public:
    AboutDialog(const AboutDialogModel& model, const StringTable& strings, QWidget* parent);
    void Save(AboutDialogModel& /*model*/) const {}
};
template <>
struct DialogWindowFor<AboutDialogModel> {
    using Window = AboutDialog;
};

class InstallTokenDialog : public FormDialog {
    Q_OBJECT
public:
    InstallTokenDialog(const InstallTokenDialogModel& model, const StringTable& strings,
                       QWidget* parent);
    void Save(InstallTokenDialogModel& model) const;

private:
    QLineEdit* name_;
    QLineEdit* serial_;
    QLineEdit* seed_;
};
template <>
struct DialogWindowFor<InstallTokenDialogModel> {
    using Window = InstallTokenDialog;
};

class SignDialog : public FormDialog {
    Q_OBJECT
public:
    SignDialog(const SignDialogModel& model, const StringTable& strings, QWidget* parent);
    void Save(SignDialogModel& model) const;

private:
    QLineEdit* data_;
    QLineEdit* pin_;
};
template <>
struct DialogWindowFor<SignDialogModel> {
    using Window = SignDialog;
};

class ChallengeDialog : public FormDialog {
    Q_OBJECT
public:
    ChallengeDialog(const ChallengeDialogModel& model, const StringTable& strings, QWidget* parent);
    void Save(ChallengeDialogModel& model) const;

private:
    QLineEdit* code_;
    QLineEdit* pin_;
};
template <>
struct DialogWindowFor<ChallengeDialogModel> {
    using Window = ChallengeDialog;
};

class PinServiceDialog : public FormDialog {
    Q_OBJECT
public:
    PinServiceDialog(const PinServiceDialogModel& model, const StringTable& strings,
                     QWidget* parent);
    void Save(PinServiceDialogModel& model) const;
    // After a refused OK: the field it was about focused, its text selected.
    void AfterRefusal(const PinServiceDialogModel& model);

private:
    QLineEdit* old_;
    QLineEdit* new_;
    QLineEdit* confirm_;
    QCheckBox* protect_ = nullptr;  // the protection offer, when made
};
template <>
struct DialogWindowFor<PinServiceDialogModel> {
    using Window = PinServiceDialog;
};

// Full window: it takes the size of the main window, the list following the dialog's size and
// the Label edit its width. OK (or closing the window) keeps the label; Escape outside the Label
// edit cancels.
class PropertiesDialog : public FormDialog {
    Q_OBJECT
public:
    PropertiesDialog(const PropertiesDialogModel& model, const StringTable& strings,
                     QWidget* parent);
    void Save(PropertiesDialogModel& model) const;

    QLineEdit* LabelEdit() const { return label_; }
    QTreeWidget* List() const { return list_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* label_;
    QTreeWidget* list_;
};
template <>
struct DialogWindowFor<PropertiesDialogModel> {
    using Window = PropertiesDialog;
};

class DownloadTokenDialog : public FormDialog {
    Q_OBJECT
public:
    DownloadTokenDialog(const DownloadTokenDialogModel& model, const StringTable& strings,
                        QWidget* parent);
    void Save(DownloadTokenDialogModel& model) const;

private:
    QLineEdit* url_;
    QLineEdit* user_;
    QLineEdit* password_;
};
template <>
struct DialogWindowFor<DownloadTokenDialogModel> {
    using Window = DownloadTokenDialog;
};

class LoginDialog : public FormDialog {
    Q_OBJECT
public:
    LoginDialog(const LoginDialogModel& model, const StringTable& strings, QWidget* parent);
    void Save(LoginDialogModel& model) const;

private:
    QLineEdit* pin_;
};
template <>
struct DialogWindowFor<LoginDialogModel> {
    using Window = LoginDialog;
};

class AuthorizationCodeDialog : public FormDialog {
    Q_OBJECT
public:
    AuthorizationCodeDialog(const AuthorizationCodeDialogModel& model, const StringTable& strings,
                            QWidget* parent);
    void Save(AuthorizationCodeDialogModel& model) const;

private:
    QLineEdit* code_;
};
template <>
struct DialogWindowFor<AuthorizationCodeDialogModel> {
    using Window = AuthorizationCodeDialog;
};

}  // namespace zentrova
