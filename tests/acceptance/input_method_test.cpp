// A field that asks for an input method: the contact's last name is typed in Japanese, so entering it
// loads the Japanese keyboard layout and opens the IME in hiragana; leaving it takes over what the user was
// still composing and gives the user back the layout and IME state from before. On a Tablet PC, fields
// also give the pen their input scope.
#include <cstdint>
#include <string>

#include "platform/ui/ime.h"
#include "platform/ui/input.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

struct ImeState {
    uintptr_t layout = 0;
    bool open = false;
    DWORD conversion = 0;
    DWORD sentence = 0;
    friend bool operator==(const ImeState&, const ImeState&) = default;
    friend void PrintTo(const ImeState& state, std::ostream* out) {
        *out << std::hex << "layout " << state.layout << (state.open ? " open" : " closed") << " conversion "
             << state.conversion << " sentence " << state.sentence;
    }
};

// What the focus window's input context and the thread's layout say.
ImeState ImeNow() {
    ImeState state;
    state.layout = reinterpret_cast<uintptr_t>(platform::GetKeyboardLayout(0));
    const HWND focus = platform::GetFocus();
    const platform::HIMC context = platform::ImmGetContext(focus);
    if (!context) return state;
    state.open = platform::ImmGetOpenStatus(context);
    platform::ImmGetConversionStatus(context, &state.conversion, &state.sentence);
    platform::ImmReleaseContext(focus, context);
    return state;
}

class InputMethodTest : public SessionTest {};

TEST_F(InputMethodTest, TheLastNameIsTypedInHiraganaAndLeavingItRestoresTheUsersState) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact Profile Text View"
wait-view "Contact Profile Text View"
click "Contact Profile Text Applet" Profile
)"));
    const ImeState before = ImeNow();
    ASSERT_EQ(before.layout, 0x409u);
    ASSERT_FALSE(before.open);

    ASSERT_TRUE(Play(R"(click "Contact Profile Text Applet" "Last Name")"));
    const ImeState hiragana{0x411, true, platform::IME_CMODE_NATIVE | platform::IME_CMODE_FULLSHAPE,
                            platform::IME_SMODE_AUTOMATIC};
    EXPECT_EQ(ImeNow(), hiragana);

    // The user's input method is composing a word as the user clicks into the text.
    ASSERT_TRUE(platform::StartImeComposition(platform::GetFocus(), u"\u3084\u307e\u3060 "));
    ASSERT_TRUE(Play(R"(click "Contact Profile Text Applet" Profile)"));
    EXPECT_EQ(Shown("Contact Profile Text Applet", "Last Name").rfind("\u3084\u307e\u3060 ", 0), 0u)
        << Shown("Contact Profile Text Applet", "Last Name");
    EXPECT_EQ(ImeNow().layout, 0x409u);
    EXPECT_FALSE(ImeNow().open);

    ASSERT_TRUE(Play(R"(click "Contact Profile Text Applet" SaveButton)"));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts WHERE last_name LIKE '\u3084\u307e\u3060 %'"), 1);
}

// On a Tablet PC the fields tell the pen's handwriting panel what they take: a date field dates, a currency
// field amounts; a plain text field nothing. The same fields on a machine without a tablet get no scope.
// The fields made before the machine became a tablet keep what they had; those of the next view see it.
TEST_F(InputMethodTest, OnATabletTheDateAndCurrencyFieldsGetTheirInputScopes) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact Profile View"
wait-view "Contact Profile View"
expect-input-scope "Contact Profile Applet" "Birth Date" 0
expect-input-scope "Contact Profile Applet" Budget 0
tablet on
expect-input-scope "Contact Profile Applet" "Birth Date" 0
goto-view "Account Detail View"
wait-view "Account Detail View"
expect-input-scope "Account Entry Applet" "Annual Revenue" 21
expect-input-scope "Account Entry Applet" Name 0
goto-view "Contact Profile View"
wait-view "Contact Profile View"
expect-input-scope "Contact Profile Applet" "Birth Date" 22
expect-input-scope "Contact Profile Applet" "Last Met" 22
expect-input-scope "Contact Profile Applet" Budget 21
expect-input-scope "Contact Profile Applet" "Last Name" 0
tablet off
)"));
    // A step that asks what the fields cannot answer says why.
    EXPECT_EQ(Session().Run({1, "tablet", {"maybe"}}), "\"maybe\" is neither on nor off");
    EXPECT_EQ(Session().Run({2, "expect-input-scope", {"Contact Profile Applet", "Budget", "x"}}),
              "\"x\" is no input scope");
    EXPECT_EQ(Session().Run({3, "expect-input-scope", {"Contact Profile Applet", "Budget", "0"}}),
              "the edit window of \"Budget\" has the input scope 21, not 0");
}

}  // namespace
}  // namespace acceptance
