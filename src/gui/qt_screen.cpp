/*
 * Carries out the controller's screen requests with Qt widgets. Message boxes, dialogs and the
 * busy indicator are parented by DialogParent, so they stack over whatever modal window is on top.
 * List, result and note requests pass to the main window, and copies go through the clipboard
 * guard with the clear delay from the settings. Every dialog runs through one template that saves
 * the fields and lets the model refuse OK. Long work runs on a worker thread while a local event
 * loop keeps the window responding.
 */
#include "gui/qt_screen.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <exception>
#include <type_traits>
#include <variant>

#include "gui/busy_dialog.h"
#include "gui/dialog_windows.h"
#include "gui/gui_text.h"
#include "gui/url_opener.h"

namespace zentrova {

QtScreen::QtScreen(MainWindow& window, Localization& localization)
    : window_(window), localization_(localization) {}

QWidget* QtScreen::DialogParent() const {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    // Before the main window first shows, a box gets no parent rather than a hidden one.
    return window_.isVisible() ? &window_ : nullptr;
}

MessageAnswer QtScreen::ShowMessage(const std::string& text, const std::string& caption,
                                    MessageIcon icon, MessageButtons buttons) {
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
        case MessageIcon::None:
            break;
        case MessageIcon::Error:
            qtIcon = QMessageBox::Critical;
            break;
        case MessageIcon::Question:
            qtIcon = QMessageBox::Question;
            break;
        case MessageIcon::Information:
            qtIcon = QMessageBox::Information;
            break;
    }
    const StringTable& strings = localization_.Strings();
    QMessageBox box(qtIcon, ToQString(caption), ToQString(text), QMessageBox::NoButton,
                    DialogParent());
    box.setObjectName("messageBox");
    // Plain text keeps markup-like characters in the message from being interpreted.
    box.setTextFormat(Qt::PlainText);
    if (buttons == MessageButtons::YesNo) {
        QPushButton* yes = box.addButton(Text(strings, StringId::ButtonYes), QMessageBox::YesRole);
        QPushButton* no = box.addButton(Text(strings, StringId::ButtonNo), QMessageBox::NoRole);
        yes->setObjectName("yes");
        no->setObjectName("no");
        yes->setAccessibleName(WithoutMnemonic(yes->text()));
        no->setAccessibleName(WithoutMnemonic(no->text()));
        // No is both default and escape, so Enter, Escape or closing the box answers No; only a
        // click on Yes returns Yes.
        box.setDefaultButton(no);
        box.setEscapeButton(no);  // closing the box counts as No
        box.exec();
        return box.clickedButton() == yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    // With a single button, every way out returns Ok.
    QPushButton* ok = box.addButton(Text(strings, StringId::ButtonOk), QMessageBox::AcceptRole);
    ok->setObjectName("ok");
    box.setEscapeButton(ok);
    box.exec();
    return MessageAnswer::Ok;
}

template <class Dialog, class Model>
DialogResult QtScreen::Run(Model& model) {
    // The dialog lives on the stack for the exec call; the check lambda captures it and the model
    // by reference, which holds only while exec runs.
    Dialog dialog(model, localization_.Strings(), DialogParent());
    // OK writes the fields back, then the model's check decides whether the dialog may close.
    dialog.SetAcceptCheck([&] {
        dialog.Save(model);
        if (model.Accept(*this)) {
            return true;
        }
        // The typing goes on in the field the refusal was about.
        if constexpr (requires { dialog.AfterRefusal(model); }) {
            dialog.AfterRefusal(model);
        }
        // Returning false keeps the dialog open with the user's entries in place.
        return false;
    });
    return dialog.exec() == QDialog::Accepted ? DialogResult::Ok : DialogResult::Cancel;
}

DialogResult QtScreen::RunAnyDialog(AnyDialogModel model) {
    return std::visit(
        [this]<class Model>(Model* dialogModel) {
            // The model type picks the window class through DialogWindowFor at compile time,
            // giving one instantiation of Run per model in the variant.
            const DialogResult result = Run<typename DialogWindowFor<Model>::Window>(*dialogModel);
            // About ends alike however it is closed.
            return std::is_same_v<Model, AboutDialogModel> ? DialogResult::Ok : result;
        },
        model);
}

void QtScreen::SetRows(std::vector<TokenRow> rows) {
    window_.List().SetRows(std::move(rows));
}

int QtScreen::SelectedIndex() const {
    return window_.List().SelectedIndex();
}

void QtScreen::Select(int index) {
    window_.List().Select(index);
}

void QtScreen::RevealRow(int index) {
    window_.RevealRow(index);
}

void QtScreen::RemoveRow(int index) {
    window_.List().RemoveRow(index);
}

void QtScreen::SetRowLabel(int index, const std::string& label) {
    window_.List().SetRowLabel(index, ToQString(label));
}

void QtScreen::SetViewMode(ViewMode mode) {
    window_.List().SetViewMode(mode);
}

void QtScreen::ShowResult(const ResultViewModel& model) {
    window_.ShowResult(model);
}

void QtScreen::ShowList() {
    window_.ShowList();
}

void QtScreen::CopyToClipboard(const std::string& text) {
    // The clear delay is read at each copy, so a changed setting applies to the next copy.
    clipboard_.Copy(ToQString(text), localization_.GetSettings().ClipboardClearSeconds());
}

void QtScreen::ShowCopiedNote(const std::string& text, int seconds) {
    window_.ShowCopiedNote(ToQString(text), seconds);
}

bool QtScreen::OpenUrl(const std::string& url) {
    // Tolerant mode lets a link with stray characters still parse.
    return OpenUrlOnDesktop(QUrl(ToQString(url), QUrl::TolerantMode));
}

void QtScreen::ShowNote(const std::string& text) {
    window_.ShowNote(ToQString(text));
}

void QtScreen::CloseProgram() {
    // Queued, Quit runs only after the current command has returned to the event loop, not from
    // inside it.
    QMetaObject::invokeMethod(&window_, &MainWindow::Quit, Qt::QueuedConnection);
}

void QtScreen::RunBusy(std::function<void()> work) {
    RunBusyWork(std::move(work), nullptr);
}

void QtScreen::RunCancellableBusy(std::function<void()> work, std::atomic<bool>& cancel) {
    RunBusyWork(std::move(work), &cancel);
}

void QtScreen::RunBusyWork(std::function<void()> work, std::atomic<bool>* cancel) {
    std::exception_ptr error;
    QEventLoop loop;
    BusyDialog busy(localization_.Strings(), DialogParent(), cancel);
    // The worker captures work and error by reference; both stay alive because this function waits
    // for the thread before returning.
    std::unique_ptr<QThread> thread(QThread::create([&work, &error] {
        try {
            work();
        } catch (...) {
            // An exception does not cross threads by itself, so it is kept here and rethrown on
            // the calling thread.
            error = std::current_exception();
        }
    }));
    // Queued to this thread: the loop below ends even when the work is done before it starts.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busy.show();
    thread->start();
    // The nested loop keeps events flowing, so the busy dialog paints and answers input while the
    // work runs.
    loop.exec();
    // finished is emitted just before the thread ends; wait makes sure it has ended before the
    // unique_ptr destroys it.
    thread->wait();
    busy.hide();
    QApplication::restoreOverrideCursor();
    if (error) {
        // Rethrown after the dialog and cursor are restored, so the caller sees the work's
        // exception as if the work had run inline.
        std::rethrow_exception(error);
    }
}

}  // namespace zentrova
