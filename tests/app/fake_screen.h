/*
 * FakeScreen implements Screen entirely in memory. RunAnyDialog sends each model pointer in the
 * variant to the DialogScript for that model type, found through the kScripts tuple. Scripts and
 * Yes/No answers must be queued before the command that opens the dialog or box. A dialog or
 * Yes/No box with nothing queued fails the test and answers Cancel or No. ExpectScriptsUsed
 * catches answers queued but never asked for.
 */
#pragma once
// A scripted Screen for the application's tests. Dialog answers are queued per dialog: each step
// either fills the model's fields and presses OK (the model's Accept then runs, as in the real
// dialog; a refused OK takes the next step of the same dialog) or presses Cancel. Yes/No boxes
// take their answers from a queue. Everything the logic shows is recorded, and every call is also
// appended to one event log so that tests can check the order.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "app/screen.h"

namespace zentrova::test {

// A queue of steps for one dialog type; a step holding nullopt is a Cancel.
template <class Model>
class DialogScript {
public:
    using Fill = std::function<void(Model&)>;

    // OK after filling the fields.
    void Ok(Fill fill = [](Model&) {}) { steps_.emplace_back(std::move(fill)); }
    void Cancel() { steps_.emplace_back(std::nullopt); }
    bool Exhausted() const { return steps_.empty(); }

    // The models as the dialog showed them when it opened, one per opening.
    std::vector<Model> shown;
    // Counts openings; it always equals shown.size(), because Run increments both together.
    int opened = 0;

    explicit DialogScript(const char* name) : name_(name) {}

    // The model is copied into shown before any step fills it, so shown holds what the logic put
    // in. A refused Accept loops to the next step on the same model without a new opening, so
    // fields filled by earlier steps stay. A script of Ok(mismatch), Ok(match) therefore counts as
    // one opening.
    DialogResult Run(Model& model, Screen& screen, std::vector<std::string>& events) {
        ++opened;
        shown.push_back(model);
        events.push_back(std::string("dialog:") + name_);
        for (;;) {
            if (steps_.empty()) {
                ADD_FAILURE() << "the " << name_ << " dialog opened without a scripted answer";
                events.push_back(std::string("cancel:") + name_);
                return DialogResult::Cancel;
            }
            // The step is taken off the queue before it runs, so a fill that throws cannot be
            // replayed.
            auto step = std::move(steps_.front());
            steps_.pop_front();
            if (!step) {
                events.push_back(std::string("cancel:") + name_);
                return DialogResult::Cancel;
            }
            (*step)(model);
            if (model.Accept(screen)) {
                events.push_back(std::string("ok:") + name_);
                return DialogResult::Ok;
            }
        }
    }

private:
    // Kept as a bare pointer; every script in FakeScreen is named by a string literal, so the name
    // lives as long as the program.
    const char* name_;  // how the event log and failures call the dialog
    std::deque<std::optional<Fill>> steps_;
};

struct MessageRecord {
    std::string text;
    std::string caption;
    MessageIcon icon;
    MessageButtons buttons;
};

struct ResultRecord {
    std::string firstLabel;
    std::string secondLabel;
    std::string userValue;
    std::string hostValue;
    uint32_t totalSeconds;
};

class FakeScreen : public Screen {
public:
    // --- Scripts ----------------------------------------------------------------------------
    DialogScript<AboutDialogModel> about{"About"};
    DialogScript<InstallTokenDialogModel> install{"Install"};
    DialogScript<SignDialogModel> sign{"Sign"};
    DialogScript<ChallengeDialogModel> challenge{"Challenge"};
    DialogScript<PinServiceDialogModel> pinService{"PinService"};
    DialogScript<PropertiesDialogModel> properties{"Properties"};
    DialogScript<DownloadTokenDialogModel> download{"Download"};
    DialogScript<LoginDialogModel> login{"Login"};
    DialogScript<AuthorizationCodeDialogModel> authorization{"Authorization"};
    // Each model's script, found by its type.
    static constexpr auto kScripts =
        std::make_tuple(&FakeScreen::about, &FakeScreen::install, &FakeScreen::sign,
                        &FakeScreen::challenge, &FakeScreen::pinService, &FakeScreen::properties,
                        &FakeScreen::download, &FakeScreen::login, &FakeScreen::authorization);
    // Read only by boxes whose buttons are not Ok alone, in the order they are asked.
    std::deque<MessageAnswer> yesNoAnswers;

    // --- Records ----------------------------------------------------------------------------
    std::vector<std::string> events;
    std::vector<MessageRecord> messages;
    std::vector<TokenRow> rows;
    // -1 means no selection. SetRows and RemoveRow reset it to -1, which is why tests set selected
    // after Start.
    int selected = -1;
    ViewMode view = ViewMode::Icon;
    std::vector<ResultRecord> results;
    // Points at the controller's own model and follows its later changes, while results keeps
    // copies taken at each showing.
    const ResultViewModel* resultModel = nullptr;
    bool resultShown = false;
    int listShown = 0;
    std::vector<std::string> clipboard;
    std::vector<std::string> urls;
    bool browserStarts = true;  // what OpenUrl answers
    std::vector<std::string> notes;
    int closeRequests = 0;
    int busyRuns = 0;
    int lockedShown = 0;

    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : messages) {
            texts.push_back(message.text);
        }
        return texts;
    }

    // --- Screen -----------------------------------------------------------------------------
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override {
        // A box with only OK answers Ok and leaves yesNoAnswers untouched; any other box takes the
        // front answer.
        messages.push_back({text, caption, icon, buttons});
        events.push_back("message:" + text);
        if (buttons == MessageButtons::Ok) {
            return MessageAnswer::Ok;
        }
        if (yesNoAnswers.empty()) {
            ADD_FAILURE() << "a Yes/No box without a scripted answer: " << text;
            return MessageAnswer::No;
        }
        auto answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }

    DialogResult RunAnyDialog(AnyDialogModel model) override {
        // The templated lambda deduces Model from whichever pointer the variant holds. It then
        // reads that model's script member from kScripts and runs it against this screen and its
        // event log.
        return std::visit(
            [this]<class Model>(Model* dialogModel) {
                return (this->*std::get<DialogScript<Model> FakeScreen::*>(kScripts))
                    .Run(*dialogModel, *this, events);
            },
            model);
    }

    void SetRows(std::vector<TokenRow> newRows) override {
        // Replacing the rows clears the selection, as a rebuilt list would.
        rows = std::move(newRows);
        selected = -1;
        events.push_back("rows:" + std::to_string(rows.size()));
    }
    int SelectedIndex() const override { return selected; }
    void Select(int index) override {
        selected = index;
        events.push_back("select:" + std::to_string(index));
    }
    void RemoveRow(int index) override {
        // These asserts return from this void override only, so a bad index is recorded as a
        // failure and leaves the rows untouched.
        ASSERT_GE(index, 0);
        ASSERT_LT(static_cast<std::size_t>(index), rows.size());
        rows.erase(rows.begin() + index);
        selected = -1;
        events.push_back("remove:" + std::to_string(index));
    }
    void SetRowLabel(int index, const std::string& label) override {
        ASSERT_GE(index, 0);
        ASSERT_LT(static_cast<std::size_t>(index), rows.size());
        rows[static_cast<std::size_t>(index)].label = label;
        events.push_back("label:" + std::to_string(index) + ":" + label);
    }
    void SetViewMode(ViewMode mode) override {
        view = mode;
        events.push_back("view:" + std::to_string(static_cast<int>(mode)));
    }
    void ShowResult(const ResultViewModel& model) override {
        // Both the pointer and a copy of the shown fields are kept. An OTP pressed three times
        // leaves three entries in results, and resultModel points at the model still in use.
        resultModel = &model;
        resultShown = true;
        results.push_back({model.FirstLabel(), model.SecondLabel(), model.UserValue(),
                           model.HostValue(), model.TotalSeconds()});
        events.push_back("result:" + model.UserValue());
    }
    void ShowList() override {
        resultShown = false;
        ++listShown;
        events.push_back("list");
    }
    void CopyToClipboard(const std::string& text) override {
        clipboard.push_back(text);
        events.push_back("copy:" + text);
    }
    bool OpenUrl(const std::string& url) override {
        // The URL is recorded even when browserStarts is false, so a test can see that the attempt
        // was made.
        urls.push_back(url);
        events.push_back("url:" + url);
        return browserStarts;
    }
    void ShowNote(const std::string& text) override {
        notes.push_back(text);
        events.push_back("note:" + text);
    }
    void CloseProgram() override {
        ++closeRequests;
        events.push_back("close");
    }
    void RunBusy(std::function<void()> work) override {
        ++busyRuns;
        events.push_back("busy");
        // The work runs at once on the calling thread, so the effects of a busy step are visible
        // as soon as the command returns.
        work();
    }
    void ShowLocked() override {
        resultShown = false;
        ++lockedShown;
        events.push_back("locked");
    }
    void ClearCopiedValue() override { events.push_back("clear-clipboard"); }
    void CancelDialogs() override { events.push_back("cancel-dialogs"); }
};

// Every dialog script used up: a test that scripted more than the flow asked for fails.
inline void ExpectScriptsUsed(const FakeScreen& screen) {
    // Call it at the end of a test; each script that still holds steps fails on its own line.
    EXPECT_TRUE(screen.about.Exhausted());
    EXPECT_TRUE(screen.install.Exhausted());
    EXPECT_TRUE(screen.sign.Exhausted());
    EXPECT_TRUE(screen.challenge.Exhausted());
    EXPECT_TRUE(screen.pinService.Exhausted());
    EXPECT_TRUE(screen.properties.Exhausted());
    EXPECT_TRUE(screen.download.Exhausted());
    EXPECT_TRUE(screen.login.Exhausted());
    EXPECT_TRUE(screen.authorization.Exhausted());
    EXPECT_TRUE(screen.yesNoAnswers.empty());
}

}  // namespace zentrova::test
