// The password prompt: when it is shown, what it keeps of the typed text,
// how OK with an empty field and Cancel behave, and how the stored password
// is replaced.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_buffers.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "base/fatal.h"
#include "base/sfx_state.h"
#include "ui/password_prompt.h"

namespace {

class PasswordTest : public sfxtest::ProgramFixture {
protected:
    // Each test gets a main window as owner and an archive marked encrypted, so PasswordPrompt
    // runs its dialog unless a test clears sfx.encrypted first.
    void SetUp() override {
        ProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        owner_ = host::CreateMainWindow();
        sfx.mainWindow = owner_;
        sfx.encrypted = 1;
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        ForgetPassword();
    }

    // The user's actions, one per idle turn of the dialog: the text typed
    // into the field and then the button pressed.
    struct Action {
        std::string typed;
        WPARAM button;
    };
    // The queue and counter are held by shared_ptr because the lambda is copied into the host's
    // idle hook and must keep its place from one idle turn to the next. Each turn uses up exactly
    // one action.
    void Script(std::vector<Action> actions) {
        auto queue = std::make_shared<std::vector<Action>>(std::move(actions));
        auto next = std::make_shared<size_t>(0);
        host::OnDialogIdle([queue, next](HWND dialog) {
            if (*next >= queue->size()) return;  // the dialog ends as stuck (-1)
            const Action &a = (*queue)[(*next)++];
            SetDlgItemTextA(dialog, IDC_PASSWORD, a.typed.c_str());
            // The button is posted, not sent, so the dialog reads the field only after the text
            // above is in place.
            PostMessageA(dialog, WM_COMMAND, a.button, 0);
        });
    }

    HWND owner_ = 0;
};

TEST_F(PasswordTest, NotEncryptedGoesOnWithoutADialog) {
    sfx.encrypted = 0;
    EXPECT_TRUE(PasswordPrompt(owner_));
    EXPECT_EQ(host::CountEvents("DialogBoxIndirectParamA"), 0);
    EXPECT_EQ(sfx.password, nullptr);
}

TEST_F(PasswordTest, OkStoresTheTypedText) {
    Script({{"secret", IDOK}});
    EXPECT_TRUE(PasswordPrompt(owner_));
    ASSERT_NE(sfx.password, nullptr);
    EXPECT_STREQ(sfx.password, "secret");
    EXPECT_EQ(GetParent(host::LastDialog()), owner_);
    EXPECT_TRUE(host::Boxes().empty());
}

TEST_F(PasswordTest, DialogComesFromItsOwnPackedTemplate) {
    // Looked at while the dialog runs: the template block is freed after it.
    DWORD style = 0;
    std::string title;
    // The template is read inside the idle hook. EndDialog with 0 then ends the dialog, so
    // PasswordPrompt returns false.
    host::OnDialogIdle([&](HWND dialog) {
        const BYTE *t = static_cast<const BYTE *>(host::LastDialogTemplate());
        std::memcpy(&style, t, 4);
        // style, exstyle, count, x, y, cx, cy, menu 0, class 0, then the title.
        for (const BYTE *p = t + 22; p[0] || p[1]; p += 2) title += char(p[0]);
        EndDialog(dialog, 0);
    });
    EXPECT_FALSE(PasswordPrompt(owner_));
    EXPECT_EQ(style, 0x90C800C4u);
    EXPECT_EQ(title, "Kavlor Self-Extractor - Password");
}

TEST_F(PasswordTest, EmptyOkKeepsTheDialogOpenAndCancelReturnsFalse) {
    // The first OK, with an empty field, does not end the dialog. Only the Cancel does, which
    // gives exactly one EndDialog and no message box.
    Script({{"", IDOK}, {"", IDCANCEL}});
    EXPECT_FALSE(PasswordPrompt(owner_));
    EXPECT_EQ(sfx.password, nullptr);
    EXPECT_EQ(host::CountEvents("EndDialog"), 1);
    EXPECT_TRUE(host::Boxes().empty());
}

TEST_F(PasswordTest, LongEntryIsCutTo254Characters) {
    // With 300 typed characters, index 253 holds 'L' and index 254 holds 'X'. A cut at 254 keeps
    // the 'L' as the last character and drops the 'X'.
    std::string typed(300, 'p');
    typed[253] = 'L';
    typed[254] = 'X';
    Script({{typed, IDOK}});
    EXPECT_TRUE(PasswordPrompt(owner_));
    ASSERT_NE(sfx.password, nullptr);
    EXPECT_EQ(std::string(sfx.password), typed.substr(0, 254));
}

TEST_F(PasswordTest, LaterOkReplacesAndCancelKeepsThePassword) {
    Script({{"first", IDOK}});
    ASSERT_TRUE(PasswordPrompt(owner_));
    // The live block count after the first store. Replacing the password must free the old block,
    // so the count is the same after the second OK.
    const int blocks = host::LiveAllocations();

    Script({{"second", IDOK}});
    ASSERT_TRUE(PasswordPrompt(owner_));
    EXPECT_STREQ(sfx.password, "second");
    EXPECT_EQ(host::LiveAllocations(), blocks) << "the first password's block is freed";

    Script({{"typed but cancelled", IDCANCEL}});
    EXPECT_FALSE(PasswordPrompt(owner_));
    EXPECT_STREQ(sfx.password, "second");
}

TEST_F(PasswordTest, StorePasswordWithoutMemoryLeavesNoPassword) {
    ASSERT_TRUE(StorePassword("old", 3));
    // The next allocation fails. StorePassword then returns false and the old password is gone as
    // well, leaving sfx.password null. FailAllocation(0) ends the failing.
    host::FailAllocation(1);
    EXPECT_FALSE(StorePassword("new", 3));
    EXPECT_EQ(sfx.password, nullptr);
    host::FailAllocation(0);
    EXPECT_TRUE(StorePassword("new", 3));
    EXPECT_STREQ(sfx.password, "new");
}

TEST_F(PasswordTest, ADialogThatCannotRunCountsAsCancelled) {
    // No script: the emulated dialog manager ends the dialog with -1.
    EXPECT_FALSE(PasswordPrompt(owner_));
    EXPECT_EQ(sfx.password, nullptr);
}

TEST_F(PasswordTest, NoMemoryForTheTemplateEndsTheMainDialogInOrder) {
    // The template buffer cannot be allocated, so no dialog is created. Instead an error box with
    // SFX_CAPTION appears and EndDialog goes to the owner window.
    host::FailAllocation(1);
    EXPECT_FALSE(PasswordPrompt(owner_));
    ASSERT_EQ(host::Boxes().size(), 1u);
    EXPECT_EQ(host::Boxes()[0].text, "no memory for resources");
    EXPECT_EQ(host::Boxes()[0].type, UINT(MB_ICONERROR));
    EXPECT_EQ(host::Boxes()[0].caption, SFX_CAPTION);
    auto ended = host::EventsNamed("EndDialog");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].window, owner_);
    EXPECT_EQ(host::CountEvents("DialogBoxIndirectParamA"), 0);
}

TEST_F(PasswordTest, CjkFontGoesToTheEditOnly) {
    sfx.useCjkFont = 1;
    sfx.cjkFont = reinterpret_cast<HFONT>(0x7700);
    Script({{"x", IDOK}});
    ASSERT_TRUE(PasswordPrompt(owner_));
    HWND dialog = host::LastDialog();
    // Every WM_SETFONT that is not sent to the dialog itself must target the password field and
    // carry the CJK font.
    for (const host::Event &e : host::EventsNamed("SendMessageA")) {
        if (e.message != WM_SETFONT || e.window == dialog) continue;
        EXPECT_EQ(e.item, IDC_PASSWORD);
        EXPECT_EQ(e.wParam, WPARAM(0x7700));
    }
    // A second pass over the events counts the WM_SETFONT messages sent to the field. Exactly one
    // is allowed.
    int toEdit = 0;
    for (const host::Event &e : host::EventsNamed("SendMessageA"))
        toEdit += e.message == WM_SETFONT && e.item == IDC_PASSWORD;
    EXPECT_EQ(toEdit, 1);
}

TEST_F(PasswordTest, TheEditIsEmptiedBeforeThePromptEnds) {
    // The typed secret must not outlive the dialog in its edit control,
    // whichever way the dialog ends.
    const struct {
        const char *name;
        WPARAM button;
        bool result;
    } cases[] = {{"OK", IDOK, true}, {"Cancel", IDCANCEL, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Script replaces the previous case's hook, so each case runs with its own queue.
        Script({{"secret", c.button}});
        EXPECT_EQ(PasswordPrompt(owner_), c.result);
        HWND dialog = host::LastDialog();
        EXPECT_EQ(host::ItemText(dialog, IDC_PASSWORD), "");
        // Emptied before EndDialog, not after.
        bool emptied = false;
        for (const host::Event &e : host::Events()) {
            // emptied follows the latest SetDlgItemTextA on the field. It must already be empty
            // each time an EndDialog event is seen.
            if (e.what == "SetDlgItemTextA" && e.item == IDC_PASSWORD) emptied = e.text.empty();
            if (e.what == "EndDialog") EXPECT_TRUE(emptied);
        }
    }
}

}  // namespace
